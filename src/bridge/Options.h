// An operation's options. By the argument convention an operation that takes options takes one
// JSON text, and only the members of the JSON object it holds count: an object, a list, a
// function or a native object where the text belongs is bad input and reads as no options.
// An operation takes `Options` as a parameter and reads each key with the typed read its rules
// give; every option read in the bridge goes through here.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oriole::bridge {

class Options {
  public:
    Options() = default;
    /// The options of a script argument: a text holding a JSON object as that object's
    /// members; anything else (absent, null, an object, a list, other text) as none.
    static Options from(const nlohmann::json& argument);
    /// The members of an object already parsed (none for anything else).
    static Options fromObject(const nlohmann::json& values);
    /// The options a JSON text holds (none when it holds no object).
    static Options fromText(const std::string& jsonText);

    /// The members as they came.
    const nlohmann::json& values() const { return values_; }
    bool empty() const { return values_.empty(); }
    /// The key's value; none when the key is absent or holds null.
    const nlohmann::json* find(const std::string& key) const;
    /// Of two keys for one option, `wins` when both are present.
    const nlohmann::json* either(const std::string& wins, const std::string& other) const;
    /// Whether the key is present, whatever it holds (null included).
    bool contains(const std::string& key) const;

    /// While set on this thread, the keys read from options that came as an operation's
    /// argument are added to `keys` (nullptr stops); the test build checks them against the
    /// keys each operation declares.
    static void recordReadsInto(std::set<std::string>* keys);
    /// Marks these options as an operation's argument (see recordReadsInto).
    Options& asArgument() {
        argument_ = true;
        return *this;
    }

    // Lenient reads: a value of another type counts as absent.
    /// Texts only.
    std::optional<std::string> text(const std::string& key) const;
    /// A text that is not empty (paths): anything else counts as absent.
    std::optional<std::string> path(const std::string& key) const;
    /// Numbers as they are, booleans as 1 or 0, texts by their leading number; missing, of
    /// another type or not finite: 0.
    double number(const std::string& key) const;
    /// Any value as "%@" renders it ("" when absent or null).
    std::string anyText(const std::string& key) const;

    // Strict reads: a value of the wrong shape (a list or object where a text or flag
    // belongs) raises BadValue, which ends the operation under its failure rule.
    /// Texts as they are, numbers and booleans as their text.
    std::string textOr(const std::string& key, const std::string& fallback) const;
    /// Flags: booleans, numbers (non-zero) and texts as the configuration reads them.
    bool flag(const std::string& key, bool fallback) const;
    /// A text is a one-element list; each element read as a text.
    std::vector<std::string> textList(const std::string& key) const;

  private:
    explicit Options(nlohmann::json values) : values_(std::move(values)) {}
    void noteRead(const std::string& key) const;

    nlohmann::json values_ = nlohmann::json::object();
    bool argument_ = false;
};

}  // namespace oriole::bridge
