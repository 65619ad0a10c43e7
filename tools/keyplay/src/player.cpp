#include "keyplay/player.hpp"

#include "engine/keypad.hpp"

namespace keyplay {
namespace {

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

KeyPlayer::KeyPlayer(std::optional<std::string> separator) : window_(std::move(separator)) {
    calc::Form_Load(state_, window_);
}

bool isKey(std::string_view caption) { return calc::keyByCaption(caption).has_value(); }

bool KeyPlayer::press(std::string_view caption) {
    const auto key = calc::keyByCaption(caption);
    if (!key) return false;
    window_.forgetKeyOutcome();
    switch (key->group) {
        case calc::KeyGroup::Number:
            calc::Number_Click(state_, window_, key->index);
            break;
        case calc::KeyGroup::Operator:
            calc::Operator_Click(state_, window_, key->index);
            break;
        case calc::KeyGroup::Decimal:
            calc::Decimal_Click(state_, window_);
            break;
        case calc::KeyGroup::Percent:
            calc::Percent_Click(state_, window_);
            break;
        case calc::KeyGroup::Cancel:
            calc::Cancel_Click(state_, window_);
            break;
        case calc::KeyGroup::CancelEntry:
            calc::CancelEntry_Click(state_, window_);
            break;
        case calc::KeyGroup::Info:
        case calc::KeyGroup::Quit:
            return false;
    }
    return true;
}

}  // namespace keyplay
