/*
 * Trims a secret's clear text without handing it out.
 */
#include "foundation/secret_text.h"

#include "base/text.h"

namespace brisvane {

SecretText SecretText::trimmed() const {
    return SecretText(std::string(strip_unicode_space(clear_)));
}

}  // namespace brisvane
