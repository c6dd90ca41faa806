#include "foundation/secret_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace brisvane {
namespace {

template <typename T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

// Nothing turns a secret into text by accident: no conversion, no output operator.
static_assert(!std::is_convertible_v<SecretText, std::string>);
static_assert(!std::is_convertible_v<SecretText, std::string_view>);
static_assert(!std::is_constructible_v<std::string, SecretText>);
static_assert(!Streamable<SecretText>);
// Nor does text turn into a secret unnoticed.
static_assert(!std::is_convertible_v<std::string, SecretText>);

TEST(SecretText, ComparesTrimsAndKnowsWhetherItIsEmpty) {
    EXPECT_TRUE(SecretText().empty());
    EXPECT_FALSE(SecretText("pw").empty());
    EXPECT_EQ(SecretText(" \t p w\u00A0 ").trimmed(), SecretText("p w"));
    EXPECT_NE(SecretText("pw"), SecretText("pw "));
    EXPECT_EQ((Credentials{"alice", SecretText("pw")}), (Credentials{"alice", SecretText("pw")}));
    EXPECT_NE((Credentials{"alice", SecretText("pw")}), (Credentials{"alice", SecretText("other")}));
}

}  // namespace
}  // namespace brisvane
