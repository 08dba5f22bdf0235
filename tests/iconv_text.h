// iconv_text.h - text in another encoding, made with the C library's iconv: the tests' reference
// for the encodings ZOLT and TOVIK read, which knows nothing of their tables.
#pragma once

#include <iconv.h>

#include <string>

// bytes in the encoding iconv names `to`, from the one it names `from`; "" when iconv cannot
// convert all of them.
inline std::string converted(const std::string& bytes, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return "";
    std::string in = bytes, out(bytes.size() * 4 + 16, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv(cd, nullptr, nullptr, &op, &ol);  // back to the initial shift state (ISO-2022-JP)
    iconv_close(cd);
    if (r == size_t(-1)) return "";
    out.resize(out.size() - ol);
    return out;
}

// UTF-8 text in the encoding iconv names `to`.
inline std::string encoded(const std::string& utf8, const char* to) {
    return converted(utf8, "UTF-8", to);
}
