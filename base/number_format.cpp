/*
 * Turns doubles into the number texts the program writes. format_shortest takes the shortest
 * round-trip digits that std::to_chars gives in scientific form and lays them out again, either
 * positionally or with an exponent. fixed1_text rounds to one decimal with std::to_chars, and
 * round_one_decimal reads that text back, so a rounded number and its shown text agree.
 */
#include "base/number_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace brisvane {

std::size_t format_shortest(double value, char (&buf)[kShortestFloatChars]) {
    char sci[40];
    // With no precision given, scientific to_chars writes the fewest digits that read back to the
    // same double: 0.15 gives "1.5e-01", which leaves the digits "15" and exponent -1 below.
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    char* out = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int ndigits = 0;
    const char* q = p;
    for (; q < end && *q != 'e'; ++q)
        if (*q != '.') digits[ndigits++] = *q;
    int exponent = 0;
    ++q;  // past 'e'
    if (*q == '+') ++q;
    std::from_chars(q, end, exponent);
    // Example: 0.15 has decpt 0 and takes the "0." branch. 5.0 ("5e+00", decpt 1, one digit) is
    // padded to "5.0". 123.45 has decpt 3 and is split into "123" "." "45".
    const int decpt = exponent + 1;  // digits before the decimal point
    if (exponent < -4 || exponent >= 16) {
        *out++ = digits[0];
        if (ndigits > 1) {
            *out++ = '.';
            for (int i = 1; i < ndigits; ++i) *out++ = digits[i];
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
        *out++ = static_cast<char>('0' + (e / 10) % 10);
        *out++ = static_cast<char>('0' + e % 10);
    } else if (decpt <= 0) {
        *out++ = '0';
        *out++ = '.';
        // Example: 0.00025 is 2.5e-04, so exponent -4 stays positional; decpt -3 writes "0." and
        // three zeros, then "25".
        for (int i = 0; i < -decpt; ++i) *out++ = '0';
        for (int i = 0; i < ndigits; ++i) *out++ = digits[i];
    } else if (decpt >= ndigits) {
        for (int i = 0; i < ndigits; ++i) *out++ = digits[i];
        for (int i = ndigits; i < decpt; ++i) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
    } else {
        for (int i = 0; i < decpt; ++i) *out++ = digits[i];
        *out++ = '.';
        for (int i = decpt; i < ndigits; ++i) *out++ = digits[i];
    }
    return static_cast<std::size_t>(out - buf);
}

std::string shortest_float_text(double value) {
    char buf[kShortestFloatChars];
    return std::string(buf, format_shortest(value, buf));
}

std::string fixed1_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // to_chars rounds the exact binary value; a true tie goes to the even digit. The buffer
    // holds any double in fixed notation with one decimal (309 integer digits).
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    if (res.ec != std::errc{}) return "nan";  // cannot happen with this buffer
    return std::string(buf, res.ptr);
}

double round_one_decimal(double value) {
    if (!std::isfinite(value)) return value;
    // Parsing the rounded text yields the double nearest the shown decimal, so the result matches
    // fixed1_text digit for digit.
    const std::string text = fixed1_text(value);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace brisvane
