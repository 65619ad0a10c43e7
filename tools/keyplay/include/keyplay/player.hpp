#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/calculator.hpp"

// Plays keys, named by their captions, through the engine with a window that only
// remembers what the engine told it. The key player tool, the tests, the fuzzer and the
// benchmarks all drive the engine through it.
namespace keyplay {

struct Warning {
    std::string text;
    std::string title;
    bool operator==(const Warning&) const = default;
};

class ScriptedWindow final : public calc::CalculatorView {
  public:
    // Without a separator, the C library's current numeric locale decides, as in the program.
    explicit ScriptedWindow(std::optional<std::string> separator = std::nullopt)
        : separator_(std::move(separator)) {}

    [[nodiscard]] std::string ReadoutText() const override { return readout_; }
    void SetReadoutText(const std::string& text) override {
        readout_ = text;
        ++readoutWrites_;
    }
    [[nodiscard]] std::string NumberCaption(std::int16_t index) const override;
    [[nodiscard]] std::string OperatorCaption(std::int16_t index) const override;
    void ShowWarning(std::string_view text, std::string_view title) override {
        warning_ = Warning{std::string(text), std::string(title)};
    }
    void KeyRefused() override { refused_ = true; }
    [[nodiscard]] std::string DecimalSeparator() const override;

    // Stands for the user changing the locale's separator while the program runs.
    void setSeparator(std::optional<std::string> separator) { separator_ = std::move(separator); }

    // What the last key did besides changing state and readout.
    void forgetKeyOutcome() {
        warning_.reset();
        refused_ = false;
    }
    [[nodiscard]] const std::optional<Warning>& warning() const { return warning_; }
    [[nodiscard]] bool refused() const { return refused_; }
    [[nodiscard]] long readoutWrites() const { return readoutWrites_; }

  private:
    std::optional<std::string> separator_;
    std::string readout_ = "0.";  // the label's text before the start operation replaces it
    std::optional<Warning> warning_;
    bool refused_ = false;
    long readoutWrites_ = 0;
};

class KeyPlayer {
  public:
    // Creates the state and runs the start operation, as the main window does when it loads.
    explicit KeyPlayer(std::optional<std::string> separator = std::nullopt);

    // Presses the calculator key with this caption ("0"-"9", ",", "+", "-", "X", "/", "=",
    // "%", "C", "CE"); false, and nothing happens, when no key has that caption.
    bool press(std::string_view caption);

    [[nodiscard]] const calc::CalculatorState& state() const { return state_; }
    [[nodiscard]] std::string readout() const { return window_.ReadoutText(); }
    [[nodiscard]] ScriptedWindow& window() { return window_; }
    [[nodiscard]] const ScriptedWindow& window() const { return window_; }

  private:
    calc::CalculatorState state_;
    ScriptedWindow window_;
};

// True when `caption` names a calculator key.
[[nodiscard]] bool isKey(std::string_view caption);

}  // namespace keyplay
