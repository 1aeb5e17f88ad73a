#pragma once
// The structure test of UTF-8 text that decides how the start of a file is decoded.

// 1 when the zero-terminated bytes are well-formed UTF-8 by structure alone (every lead byte
// with its continuation bytes; values are not checked), else 0. Reads up to the first zero byte.
int IsValidUtf8(const char* bytes);
