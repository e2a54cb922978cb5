/*
 * Splits a Windows parameter text into arguments in two dialects. split_windows_arguments runs a
 * single-use ArgumentSplitter, which walks the text keeping an index plus quoted and started
 * flags. It hands each character to the backslash, quote, separator or plain-text handling.
 * split_msiexec_arguments reads msiexec's simpler rules in one loop. In both, an argument is
 * emitted only once something has started it: runs of blanks give nothing, while "" gives one
 * empty argument.
 */
#include "shell/updater/windows_arguments.hpp"

namespace kvshell {
namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t';
}

// Builds the arguments one character at a time.
class ArgumentSplitter {
public:
    explicit ArgumentSplitter(std::string_view text) : text_(text) {}

    // The arguments are moved out, so each splitter serves one split.
    std::vector<std::string> split() {
        while (i_ < text_.size()) {
            step();
        }
        // Flushes the last argument; text after an unclosed quote is still kept.
        finish_argument();
        return std::move(arguments_);
    }

private:
    void step() {
        const char c = text_[i_];
        if (c == '\\') {
            backslashes();
        } else if (c == '"') {
            quote();
        } else if (is_separator(c) && !quoted_) {
            finish_argument();
            ++i_;
        } else {
            current_ += c;
            started_ = true;
            ++i_;
        }
    }

    void backslashes() {
        std::size_t count = 0;
        while (i_ < text_.size() && text_[i_] == '\\') {
            ++count;
            ++i_;
        }
        started_ = true;
        // Example: three backslashes then a quote give one backslash and a literal quote, and both
        // are consumed. Two backslashes give one backslash, and the quote is left for quote() to
        // toggle quoting.
        if (i_ < text_.size() && text_[i_] == '"') {
            current_.append(count / 2, '\\');
            if (count % 2 == 1) {
                current_ += '"';
                ++i_;
            }
            return;
        }
        // Backslashes not followed by a quote stay literal: a\\b keeps both backslashes.
        current_.append(count, '\\');
    }

    void quote() {
        started_ = true;
        // Inside quotes, "" adds one literal quote and stays quoted. Outside, it opens and then
        // closes a quoted part, which still starts an argument.
        if (quoted_ && i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
            current_ += '"';
            i_ += 2;
            return;
        }
        quoted_ = !quoted_;
        ++i_;
    }

    void finish_argument() {
        // Testing started_ rather than an empty current_ is what lets "" yield an empty argument.
        if (started_) {
            arguments_.push_back(std::move(current_));
        }
        current_.clear();
        started_ = false;
    }

    std::string_view text_;
    std::size_t i_ = 0;
    bool quoted_ = false;
    bool started_ = false;
    std::string current_;
    std::vector<std::string> arguments_;
};

}  // namespace

std::vector<std::string> split_windows_arguments(std::string_view parameters) {
    return ArgumentSplitter(parameters).split();
}

std::vector<std::string> split_msiexec_arguments(std::string_view parameters) {
    std::vector<std::string> arguments;
    std::string current;
    bool started = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        // Only a blank separates here; a tab is an ordinary character, unlike in
        // split_windows_arguments.
        if (c == ' ' && !quoted) {
            if (started) {
                arguments.push_back(std::move(current));
            }
            current.clear();
            started = false;
            continue;
        }
        started = true;
        if (c != '"') {
            current += c;
        } else if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            current += '"';
            ++i;
        } else {
            quoted = !quoted;
        }
    }
    if (started) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

}  // namespace kvshell
