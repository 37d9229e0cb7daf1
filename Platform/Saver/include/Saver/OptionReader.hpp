#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::saver {

// A command line read an option at a time, each option taking the argument
// after it as its value where it needs one. "-name" and "--name" are the
// same option.
class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    // Moves to the next option; false past the last.
    bool next() { return ++at_ < arguments_.size(); }
    // The option as written.
    const std::string& name() const { return arguments_[at_]; }
    // The option with one dash.
    std::string option() const {
        const std::string& argument = name();
        if (argument.size() > 2 && argument[0] == '-' && argument[1] == '-') return argument.substr(1);
        return argument;
    }
    // --help or -h.
    bool asksForHelp() const {
        const std::string o = option();
        return o == "-help" || o == "-h";
    }
    // The next argument, taken as this option's value; none when there is none.
    std::optional<std::string> value() {
        if (at_ + 1 >= arguments_.size()) return std::nullopt;
        return arguments_[++at_];
    }

private:
    const std::vector<std::string>& arguments_;
    std::size_t at_ = static_cast<std::size_t>(-1);
};

} // namespace platform::saver
