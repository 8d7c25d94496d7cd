// http.cpp: URL parsing and the HTTP/1.0 request state machine.
//
// Owns no globals. A request moves through: opened, connect queued, head sent
// and receive running, header phase (lines scanned across reads), body phase
// (chunks until the server closes), finished. Every step is a socket callback
// on the main thread. Depends on net/async.h (c_Socket) and
// net/databuffer.h (encodings).
#include "net/http.h"

#include <cstring>

namespace {

constexpr char16_t kLineFeed = 10;
// Trimming every code at or below a space also removes the carriage return left before each line
// feed.
constexpr char16_t kBlank = 32;  // this and every lower code is trimmed from header lines

String Trim(const String& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && text[start] <= kBlank) ++start;
    while (end > start && text[end - 1] <= kBlank) --end;
    return text.substr(start, end - start);
}

// Only ASCII letters are changed; other units are kept.
String ToUpper(String text) {
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

// Splits at every single space: two spaces in a row yield an empty part, and a text without spaces
// yields one part.
std::vector<String> SplitAtSpaces(const String& text) {
    std::vector<String> parts;
    size_t start = 0;
    for (;;) {
        const size_t space = text.find(u' ', start);
        if (space == String::npos) break;
        parts.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

String Join(const std::vector<String>& lines, const String& separator) {
    String out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// Position of the first `what` at or after `from` and before `end`, or npos.
size_t FindBefore(const String& text, const String& what, size_t from, size_t end) {
    // The search itself can run past end; a hit at or beyond end is discarded, which confines each
    // search to the part before the query or fragment.
    const size_t at = text.find(what, from);
    return at < end ? at : String::npos;
}

String Between(const String& text, size_t from, size_t to) {
    return text.substr(from, to - from);
}

}  // namespace

// ---------------------------------------------------------------------------
// URLs

c_Url* c_Url::m_new(const String& url, const String& defaultScheme, int defaultPort) {
    // The defaults are kept so that every later p_Set2 starts from them again.
    m_defaultScheme = defaultScheme;
    m_defaultPort = defaultPort;
    p_Set2(url);
    return this;
}

void c_Url::p_Set2(const String& url) {
    constexpr size_t npos = String::npos;
    m_url = url;
    m_scheme = m_defaultScheme;
    // Cleared first, so parts missing from the new URL do not keep values from an earlier one.
    m_username = m_password = m_domain = m_query = m_fragment = String();
    m_port = m_defaultPort;
    m_path = u"/";

    size_t query = url.find(u'?');
    const size_t hash = url.find(u'#');
    // A '?' that comes after '#' belongs to the fragment, so there is no query.
    if (query != npos && hash != npos && query > hash) query = npos;  // "?" inside the fragment
    const size_t end = query != npos ? query : (hash != npos ? hash : url.size());

    size_t start = 0;
    const size_t scheme = FindBefore(url, u"://", 0, end);
    if (scheme != npos) {
        m_scheme = url.substr(0, scheme);
        start = scheme + 3;
    }
    const size_t at = FindBefore(url, u"@", start, end);
    if (at != npos) {
        const String user = Between(url, start, at);
        const size_t colon = user.find(u':');
        if (colon != npos) {
            m_username = user.substr(0, colon);
            m_password = user.substr(colon + 1);
        } else {
            m_username = user;
        }
        start = at + 1;
    }

    const size_t colon = FindBefore(url, u":", start, end);
    const size_t slash = FindBefore(url, u"/", start, end);
    // Without ':' or '/', the whole rest is the domain and the default port and path "/" remain.
    if (colon == npos && slash == npos) {
        m_domain = Between(url, start, end);
    } else if (colon != npos && slash != npos && colon < slash) {
        m_domain = Between(url, start, colon);
        // bbStringToInt parses the port text that lies between ':' and '/'.
        m_port = bbStringToInt(Between(url, colon + 1, slash));
        m_path = Between(url, slash, end);
    } else if (colon != npos && slash == npos) {
        m_domain = Between(url, start, colon);
        m_port = bbStringToInt(Between(url, colon + 1, end));
    } else {
        m_domain = Between(url, start, slash);
        m_path = Between(url, slash, end);
    }

    if (query != npos) m_query = Between(url, query + 1, hash != npos ? hash : url.size());
    if (hash != npos) m_fragment = url.substr(hash + 1);
}

// Used for the request line, so the query and fragment go to the server with the path.
String c_Url::p_FullPath() const {
    String path = m_path;
    if (!m_query.empty()) path += u"?" + m_query;
    if (!m_fragment.empty()) path += u"#" + m_fragment;
    return path;
}

// ---------------------------------------------------------------------------
// Requests: set-up

std::shared_ptr<c_HttpRequest> c_HttpRequest::m_new2(const String& method, const String& url,
                                                     c_IOnHttpRequestComplete* callback) {
    // Created through make_shared because p_Send and the socket callbacks hand shared_from_this()
    // to the socket.
    auto request = std::make_shared<c_HttpRequest>();
    request->p_Open(method, url, callback);
    return request;
}

c_HttpRequest::c_HttpRequest()
    : m_writeBuffer(c_DataBuffer::Create(kWriteBufferSize)),
      m_readBuffer(c_DataBuffer::Create(kReadBufferSize)) {}

// Resets every piece of response and body state, so a request object can be reopened; a status of
// -1 stands until a status line is read.
void c_HttpRequest::p_Open(const String& method, const String& url,
                           c_IOnHttpRequestComplete* callback) {
    m_method = method;
    m_url.m_new(url, u"http", 80);
    m_callback = callback;
    m_bodyBuffer.reset();
    m_bodyLength = 0;
    m_status = -1;
    m_hasResponse = false;
    m_responseChunks.clear();
    m_responseText.clear();
    m_socket.reset();
    m_bodyBytes = 0;
    m_finished = false;
    // The head begins with the request line and the Host line; p_Send2 can add lines before the
    // socket connects.
    m_headerLines = {method + u" " + m_url.p_FullPath() + u" HTTP/1.0",
                     u"Host: " + m_url.p_Domain()};
}

void c_HttpRequest::p_Send() {
    m_socket = c_Socket::m_new(u"stream");
    m_socket->p_ConnectAsync(m_url.p_Domain(), m_url.p_Port(), shared_from_this());
}

void c_HttpRequest::p_Send2(const String& data, const String& mimeType, const String& encoding) {
    // Three bytes for each UTF-16 unit of data, capped at the int range that Create takes.
    const size_t capacity = std::min<size_t>(data.size() * 3, INT32_MAX);
    m_bodyBuffer = c_DataBuffer::Create(static_cast<int>(capacity));
    // Content-Length is the encoded byte count, not the number of UTF-16 units.
    m_bodyLength = m_bodyBuffer->p_PokeString(0, data, encoding);
    if (!mimeType.empty()) m_headerLines.push_back(u"Content-Type: " + mimeType);
    m_headerLines.push_back(u"Content-Length: " + bbStringFromInt(m_bodyLength));
    p_Send();
}

void c_HttpRequest::p_Finish() {
    if (m_finished) return;
    // Set before the callback runs, so callbacks arriving afterwards and repeated calls do
    // nothing.
    m_finished = true;
    // Closed and let go: an operation still queued on the socket holds this
    // request until it completes, so keeping the socket here would make a
    // cycle that outlives the event-source list.
    if (m_socket) m_socket->p_Close();
    m_socket.reset();
    // The chunks are joined only when a status line was read; otherwise the response text stays
    // empty.
    if (m_hasResponse) {
        m_responseText = Join(m_responseChunks, String());
        m_responseChunks.clear();
    }
    if (m_callback) m_callback->p_OnHttpRequestComplete(this);
}

// Drops whatever was received, so the callback sees status -1 and no response text.
void c_HttpRequest::Fail() {
    m_status = -1;
    m_hasResponse = false;
    m_responseChunks.clear();
    p_Finish();
}

// ---------------------------------------------------------------------------
// Requests: socket callbacks

void c_HttpRequest::p_OnConnectComplete(bool connected,
                                        const std::shared_ptr<c_Socket>& /*source*/) {
    if (m_finished) return;
    if (!connected) {
        // A failed connection finishes with the status -1 set by p_Open.
        p_Finish();
        return;
    }
    // The two empty lines make the join end in a blank line: {"GET / HTTP/1.0", "Host: h", "", ""}
    // joins to "GET / HTTP/1.0\r\nHost: h\r\n\r\n".
    m_headerLines.push_back(String());
    m_headerLines.push_back(String());
    const int headLength = m_writeBuffer->p_PokeString(0, Join(m_headerLines, u"\r\n"), u"ascii");
    // Emptied so that the same list can collect the response's header lines.
    m_headerLines.clear();
    // A head cut at the end of the buffer would be a different request.
    if (headLength > m_writeBuffer->Length()) {
        Fail();
        return;
    }
    if (!m_socket->p_IsConnected()) return;
    m_socket->p_SendAsync(m_writeBuffer, 0, headLength, shared_from_this());
    // The receive is queued right after the send, without waiting for the send to complete.
    if (m_socket->p_IsConnected()) ReceiveAt(0);
}

void c_HttpRequest::p_OnSendComplete(const std::shared_ptr<c_DataBuffer>& /*data*/, int /*offset*/,
                                     int /*count*/, const std::shared_ptr<c_Socket>& /*source*/) {
    // The first completion, for the head, starts the body send; zeroing m_bodyLength makes the
    // body's own completion send nothing further.
    if (m_bodyLength != 0 && !m_finished && m_socket->p_IsConnected())
        m_socket->p_SendAsync(m_bodyBuffer, 0, m_bodyLength, shared_from_this());
    m_bodyLength = 0;
}

void c_HttpRequest::p_OnReceiveComplete(const std::shared_ptr<c_DataBuffer>& data, int offset,
                                        int count, const std::shared_ptr<c_Socket>& /*source*/) {
    if (m_finished) return;
    // 0: the server closed the connection. Negative: the receive failed
    // (reset, timeout); the response ends there in the same way.
    if (count <= 0) {
        p_Finish();
        return;
    }
    // Once the status line has been read, every receive is body data read into the buffer from
    // offset 0.
    if (m_hasResponse) {
        AppendBody(data, offset, count);
        if (!m_finished && m_socket->p_IsConnected()) ReceiveAt(0);
        return;
    }
    ReadHeader(data, offset, count);
}

void c_HttpRequest::ReceiveAt(int offset) {
    // Reads into the room left after the bytes already carried over at the start of the buffer.
    m_socket->p_ReceiveAsync(m_readBuffer, offset, kReadBufferSize - offset, shared_from_this());
}

// The buffer holds the unfinished line carried over from earlier reads
// (0..offset-1) followed by the new bytes.
void c_HttpRequest::ReadHeader(const std::shared_ptr<c_DataBuffer>& data, int offset, int count) {
    // Only the new bytes are scanned for line feeds; carried-over bytes before offset cannot
    // contain one.
    const int end = offset + count;
    int lineStart = 0;
    for (int i = offset; i < end; ++i) {
        if (data->Data()[i] != kLineFeed) continue;
        const String line = Trim(data->p_PeekString(lineStart, i - lineStart, u"ascii"));
        lineStart = i + 1;
        // The first blank line (after trimming) ends the head, and the bytes after its line feed
        // are body.
        if (line.empty()) {
            EndHeader(data, i, end);
            return;
        }
        // The head may hold at most kMaxHeaderLines lines, including the status line; more fails
        // the request.
        if (static_cast<int>(m_headerLines.size()) >= kMaxHeaderLines) {
            Fail();
            return;
        }
        m_headerLines.push_back(line);
    }
    const int unfinished = end - lineStart;
    // Example: after "HTTP/1.0 200 OK\r\nCont" one line is kept, "Cont" moves to the start of the
    // buffer and the next receive writes at offset 4.
    if (lineStart != 0 && unfinished > 0)
        std::memmove(data->Data(), data->Data() + lineStart, unfinished);
    if (m_socket->p_IsConnected()) ReceiveAt(unfinished);
}

void c_HttpRequest::EndHeader(const std::shared_ptr<c_DataBuffer>& data, int lineFeed, int end) {
    // A blank line before any status line finishes the request without a response.
    if (m_headerLines.empty()) {
        p_Finish();
        return;
    }
    const std::vector<String> parts = SplitAtSpaces(ToUpper(m_headerLines.front()));
    // At least three space-separated parts are needed: "HTTP/1.0 200 OK" gives status 200, while
    // "HTTP/1.0 200" alone finishes with no response.
    if (parts.size() <= 2 || parts[0].compare(0, 5, u"HTTP/") != 0) {
        p_Finish();
        return;
    }
    m_status = bbStringToInt(parts[1]);
    m_hasResponse = true;
    // Body bytes that arrived in the same read as the end of the head are kept.
    if (lineFeed + 1 < end) AppendBody(data, lineFeed + 1, end - lineFeed - 1);
    if (!m_finished && m_socket->p_IsConnected()) ReceiveAt(0);
}

void c_HttpRequest::AppendBody(const std::shared_ptr<c_DataBuffer>& data, int offset, int count) {
    m_bodyBytes += count;
    // The running total across all chunks is compared with kMaxBodyBytes; going past it discards
    // everything received so far.
    if (m_bodyBytes > kMaxBodyBytes) {
        Fail();
        return;
    }
    // Each received chunk is decoded as UTF-8 on its own, and p_Finish joins the chunks.
    m_responseChunks.push_back(data->p_PeekString(offset, count, u"utf8"));
}
