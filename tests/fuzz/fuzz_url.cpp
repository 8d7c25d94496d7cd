// fuzz_url.cpp: c_Url parsing of arbitrary text (the input read as 16-bit units).
//
// Checks what every parse must give: a path that starts with "/", a domain
// with no ":" or "/" in it, a full path made of the path, query and fragment,
// the same result when the same text is set again on a used object, and a
// query and fragment that really are pieces of the text.
#include <cstdint>
#include <cstdlib>

#include "net/http.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameParse(const c_Url& a, const c_Url& b) {
    return a.m_scheme == b.m_scheme && a.m_username == b.m_username &&
           a.m_password == b.m_password && a.m_domain == b.m_domain && a.m_port == b.m_port &&
           a.m_path == b.m_path && a.m_query == b.m_query && a.m_fragment == b.m_fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    c_Url url;
    url.m_new(text, u"http", 80);
    Check(!url.m_path.empty() && url.m_path[0] == u'/');
    Check(url.m_domain.find(u':') == String::npos && url.m_domain.find(u'/') == String::npos);
    Check(text.find(url.m_domain) != String::npos);
    Check(url.m_query.empty() || text.find(u'?' + url.m_query) != String::npos);
    Check(url.m_fragment.empty() || text.find(u'#' + url.m_fragment) != String::npos);
    String full = url.m_path;
    if (!url.m_query.empty()) full += u"?" + url.m_query;
    if (!url.m_fragment.empty()) full += u"#" + url.m_fragment;
    Check(url.p_FullPath() == full);

    c_Url used;
    used.m_new(u"https://someone:pw@elsewhere:81/old?q#f", u"http", 80);
    used.p_Set2(text);
    Check(SameParse(url, used));
    return 0;
}
