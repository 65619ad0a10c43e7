/*
 * Connects the engine to a window without a screen: captions come from the keypad table, and the
 * separator from the caller or the locale.
 */
#include "keyplay/player.hpp"

#include "engine/keypad.hpp"
#include "platform/numeric_locale.hpp"

namespace keyplay {
namespace {

// Gives an empty string when the group has no key with that index.
[[nodiscard]] std::string captionOf(calc::KeyGroup group, std::int16_t index) {
    const auto key = calc::keyInGroup(group, index);
    return key ? std::string(key->caption) : std::string();
}

}  // namespace

std::string ScriptedWindow::NumberCaption(std::int16_t index) const {
    return captionOf(calc::KeyGroup::Number, index);
}

std::string ScriptedWindow::OperatorCaption(std::int16_t index) const {
    return captionOf(calc::KeyGroup::Operator, index);
}

std::string ScriptedWindow::DecimalSeparator() const {
    return separator_ ? *separator_ : platform::decimalSeparator();
}

KeyPlayer::KeyPlayer(std::optional<std::string> separator) : window_(std::move(separator)) {
    calc::Form_Load(state_, window_);
}

bool isKey(std::string_view caption) { return calc::keyByCaption(caption).has_value(); }

bool KeyPlayer::press(std::string_view caption) {
    const auto key = calc::keyByCaption(caption);
    // Returns before the outcome is cleared, so an unknown caption leaves the last key's warning
    // and refusal in place.
    if (!key) return false;
    // Has to come before the key is played, or an earlier warning would be reported again for this
    // key.
    window_.forgetKeyOutcome();
    return calc::pressKey(state_, window_, *key);
}

}  // namespace keyplay
