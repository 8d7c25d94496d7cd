// fuzz_http_response.cpp: the HTTP client's response parsing across arbitrary
// read splits.
//
// The request is driven as its socket would drive it, without a network: each
// read is poked into the request's read buffer where the request asked for it
// (after the unfinished header line it carried over) and handed to
// p_OnReceiveComplete; the stream ends with a zero-byte read. The socket is
// never connected, so the request queues no real receives.
//
// Input: byte 0 = number of split lengths k (0..15), then k bytes of lengths
// (each 1..256, used in turn), then the response bytes.
//
// Checks: the owner is called back exactly once; a failed or unparsed
// response has status -1 and empty text; the body never exceeds its limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/http.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Owner : c_IOnHttpRequestComplete {
    int calls = 0;
    void p_OnHttpRequestComplete(c_HttpRequest*) override { ++calls; }
};

// Bytes of the unfinished header line at the end of buffer[0, end): where the
// next read lands once the request has moved them to the front.
int UnfinishedBytes(const uint8_t* buffer, int end) {
    for (int i = end - 1; i >= 0; --i)
        if (buffer[i] == '\n') return end - i - 1;
    return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t splitCount = data[0] % 16;
    if (size < 1 + splitCount) return 0;
    std::vector<int> splits;
    for (size_t i = 0; i < splitCount; ++i) splits.push_back(1 + data[1 + i]);
    if (splits.empty()) splits.push_back(c_HttpRequest::kReadBufferSize);
    const uint8_t* stream = data + 1 + splitCount;
    const size_t streamSize = size - 1 - splitCount;

    Owner owner;
    auto request = c_HttpRequest::m_new2(u"GET", u"http://127.0.0.1:9/Scores.php", &owner);
    request->m_socket = std::make_shared<c_Socket>();
    request->m_socket->m_socket = std::make_shared<BBSocket>();
    const std::shared_ptr<c_DataBuffer> buffer = request->m_readBuffer;

    int carried = 0;
    size_t at = 0;
    for (size_t read = 0; owner.calls == 0 && at < streamSize; ++read) {
        const int offset = request->m_hasResponse ? 0 : carried;
        const int room = c_HttpRequest::kReadBufferSize - offset;
        const int count =
            static_cast<int>(std::min<size_t>({static_cast<size_t>(splits[read % splits.size()]),
                                               streamSize - at, static_cast<size_t>(room)}));
        std::memcpy(buffer->Data() + offset, stream + at, count);
        at += count;
        const int unfinished = UnfinishedBytes(buffer->Data(), offset + count);
        // A full buffer means a receive of zero bytes, which ends the stream.
        request->p_OnReceiveComplete(buffer, offset, count, request->m_socket);
        carried = unfinished;
    }
    if (owner.calls == 0) request->p_OnReceiveComplete(buffer, 0, 0, request->m_socket);

    Check(owner.calls == 1);
    if (!request->m_hasResponse) {
        Check(request->p_Status() == -1);
        Check(request->p_ResponseText().empty());
    }
    Check(request->p_ResponseText().size() <= static_cast<size_t>(c_HttpRequest::kMaxBodyBytes));
    return 0;
}
