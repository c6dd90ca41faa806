#include "foundation/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/text.h"

namespace brisvane {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int ndigits = static_cast<int>(digits.size());
    const int decpt = exponent + 1;  // digits before the decimal point
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (ndigits > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp_text;
    } else if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-decpt), '0');
        out += digits;
    } else if (decpt >= ndigits) {
        out += digits;
        out.append(static_cast<std::size_t>(decpt - ndigits), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(decpt));
        out += '.';
        out.append(digits, static_cast<std::size_t>(decpt), std::string::npos);
    }
    return out;
}

namespace {

// Bytes that end a run of plain characters: controls, '"', '\\' and every non-ASCII byte
// (which is checked for well-formed UTF-8).
struct SpecialTable {
    bool special[256];
    constexpr SpecialTable() : special() {
        for (int i = 0; i < 256; ++i) special[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
    }
};
constexpr SpecialTable kSpecial;

void append_escaped_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: {
            static const char hex[] = "0123456789abcdef";
            char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        }
    }
}

void append_indent(std::string& out, std::string_view line_end, int level) {
    out += line_end;
    out.append(static_cast<std::size_t>(level) * 4, ' ');
}

void append_number_integer(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_number_unsigned(std::string& out, unsigned long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_value(std::string& out, const nlohmann::ordered_json& v, std::string_view line_end, int level) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null: out += "null"; return;
        case T::boolean: out += v.get_ref<const bool&>() ? "true" : "false"; return;
        case T::number_integer: append_number_integer(out, v.get_ref<const std::int64_t&>()); return;
        case T::number_unsigned: append_number_unsigned(out, v.get_ref<const std::uint64_t&>()); return;
        case T::number_float: {
            double d = v.get_ref<const double&>();
            if (std::isfinite(d))
                out += format_float(d);
            else
                out += "null";
            return;
        }
        case T::string: append_json_string(out, v.get_ref<const std::string&>()); return;
        case T::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                append_indent(out, line_end, level + 1);
                append_value(out, item, line_end, level + 1);
            }
            append_indent(out, line_end, level);
            out += ']';
            return;
        }
        case T::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                append_indent(out, line_end, level + 1);
                append_json_string(out, it.key());
                out += ": ";
                append_value(out, it.value(), line_end, level + 1);
            }
            append_indent(out, line_end, level);
            out += '}';
            return;
        }
        default:  // binary and discarded values never come from our files
            out += "null";
            return;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t run = 0, i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (!kSpecial.special[c]) {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        if (c < 0x80) {
            append_escaped_ascii(out, c);
            ++i;
        } else {
            std::size_t start = i;
            char32_t cp = utf8_next(text, i);
            if (cp == 0xFFFD && !(i - start == 3 && p[start] == 0xEF))
                out += "\xEF\xBF\xBD";
            else
                out.append(text.data() + start, i - start);
        }
        run = i;
    }
    out.append(text.data() + run, n - run);
    out += '"';
}

void append_json(std::string& out, const nlohmann::ordered_json& value, std::string_view line_end) {
    append_value(out, value, line_end, 0);
}

std::string to_json_text(const nlohmann::ordered_json& value, std::string_view line_end) {
    std::string out;
    append_json(out, value, line_end);
    return out;
}

std::string to_json_text(const HistoryMap& history, std::string_view line_end) {
    std::string out;
    if (history.empty()) return "{}";
    out.reserve(history.size() * 320);
    out += '{';
    bool first = true;
    for (const auto& [url, record] : history) {
        if (!first) out += ',';
        first = false;
        append_indent(out, line_end, 1);
        append_json_string(out, url);
        out += ": ";
        append_value(out, record, line_end, 1);
    }
    append_indent(out, line_end, 0);
    out += '}';
    return out;
}

}  // namespace brisvane
