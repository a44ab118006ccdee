// Text as the driver handles it: wide inside (Win32), UTF-8 outside (the
// script, the answers).
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& w);
bool SameNoCase(const std::wstring& a, const std::wstring& b);
