// Stands in for sudo on the simulated device. It records every call, keeping the argument boundaries, and
// does what the rules file tells it for a matching command: print, sleep, exit with a status or die by a
// signal, or end the tool that called it as a reboot would. It never runs the command it was given, except
// a rule's "perform" inside the sandbox, where everything outside the device's own folder is read-only.
//
// It runs for every privileged command of every test, hundreds of times a test, so it uses the standard
// library alone: no framework to load and set up makes a call cost a fraction of a millisecond.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// A JSON value as the rules file holds it; a value of another type than asked for reads as empty, false
// or the default, as a lenient reader of a hand-written file should.
struct Json
{
    enum class Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    bool contains(const std::string &key) const { return members.count(key) != 0; }
    const Json &operator[](const std::string &key) const
    {
        static const Json null;
        const auto found = members.find(key);
        return found == members.end() ? null : found->second;
    }
    bool toBool() const { return type == Type::Bool && boolean; }
    int toInt(int fallback = 0) const
    {
        const bool whole = type == Type::Number && number == double(int(number)) && number >= -2147483648.0 &&
                           number <= 2147483647.0;
        return whole ? int(number) : fallback;
    }
    std::string toString() const { return type == Type::String ? text : std::string(); }
};

void appendUtf8(std::string &out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Reads a whole JSON document; any fault makes the whole document unreadable, as if there were no rules.
class JsonReader
{
public:
    explicit JsonReader(const std::string &text) : m_text(text) {}

    bool read(Json &document)
    {
        if (!value(document, 0))
            return false;
        skipSpace();
        return m_at == m_text.size();
    }

private:
    static constexpr int kDeepest = 64;

    void skipSpace()
    {
        while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
    }
    bool take(char expected)
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != expected)
            return false;
        ++m_at;
        return true;
    }
    bool word(const char *expected)
    {
        const size_t length = std::strlen(expected);
        if (m_text.compare(m_at, length, expected) != 0)
            return false;
        m_at += length;
        return true;
    }

    bool value(Json &out, int depth)
    {
        skipSpace();
        if (m_at >= m_text.size() || depth > kDeepest)
            return false;
        switch (m_text[m_at]) {
        case '{':
            out.type = Json::Type::Object;
            return object(out, depth);
        case '[':
            out.type = Json::Type::Array;
            return array(out, depth);
        case '"':
            out.type = Json::Type::String;
            return string(out.text);
        case 't':
            out.type = Json::Type::Bool;
            out.boolean = true;
            return word("true");
        case 'f':
            out.type = Json::Type::Bool;
            return word("false");
        case 'n':
            return word("null");
        default:
            out.type = Json::Type::Number;
            return number(out.number);
        }
    }

    bool object(Json &out, int depth)
    {
        ++m_at;
        if (take('}'))
            return true;
        do {
            std::string key;
            skipSpace();
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !string(key) || !take(':'))
                return false;
            Json member;
            if (!value(member, depth + 1))
                return false;
            out.members[key] = std::move(member);
        } while (take(','));
        return take('}');
    }

    bool array(Json &out, int depth)
    {
        ++m_at;
        if (take(']'))
            return true;
        do {
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1))
                return false;
        } while (take(','));
        return take(']');
    }

    bool number(double &out)
    {
        const size_t start = m_at;
        while (m_at < m_text.size() && std::strchr("+-0123456789.eE", m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
        if (m_at == start)
            return false;
        const std::string digits = m_text.substr(start, m_at - start);
        char *end = nullptr;
        out = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }

    bool hexQuad(unsigned &out)
    {
        if (m_at + 4 > m_text.size())
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char digit = m_text[m_at++];
            out <<= 4;
            if (digit >= '0' && digit <= '9')
                out |= unsigned(digit - '0');
            else if (digit >= 'a' && digit <= 'f')
                out |= unsigned(digit - 'a' + 10);
            else if (digit >= 'A' && digit <= 'F')
                out |= unsigned(digit - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool escapedCodePoint(std::string &out)
    {
        unsigned codePoint = 0;
        if (!hexQuad(codePoint))
            return false;
        if (codePoint >= 0xD800 && codePoint < 0xDC00) {
            unsigned low = 0;
            if (!word("\\u") || !hexQuad(low) || low < 0xDC00 || low >= 0xE000)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        } else if (codePoint >= 0xDC00 && codePoint < 0xE000) {
            return false;
        }
        appendUtf8(out, codePoint);
        return true;
    }

    bool escaped(std::string &out)
    {
        switch (m_text[m_at++]) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            return escapedCodePoint(out);
        default:
            return false;
        }
    }

    bool string(std::string &out)
    {
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            if (!escaped(out))
                return false;
        }
        return false;
    }

    const std::string &m_text;
    size_t m_at = 0;
};

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one.
size_t utf8SequenceLength(const std::string &text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    unsigned codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint < 0xE000;
    return codePoint < lowest || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

// A JSON string of the argument: quotes, backslashes and control characters escaped, and every byte that
// is not part of well-formed UTF-8 written as U+FFFD, so that every line of the record parses.
void appendJsonString(std::string &out, const std::string &text)
{
    out += '"';
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (const char *name = shortEscape(c)) {
            out += name;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
        at += length;
    }
    out += '"';
}

std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string fileContent(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return file ? std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())
                : std::string();
}

// One write() of one line on an O_APPEND descriptor: calls from several processes never interleave.
void appendLine(const std::string &path, const std::string &line)
{
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    static_cast<void>(written);
    ::close(fd);
}

std::string jsonArray(const Arguments &arguments)
{
    std::string array = "[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            array += ',';
        appendJsonString(array, arguments[i]);
    }
    return array + "]";
}

void record(const Arguments &arguments)
{
    appendLine(environmentValue("FAKE_SUDO_LOG"), jsonArray(arguments) + "\n");
}

const char *const kLanguageVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

// The call's arguments and the variables that choose its language, those that are set, as one JSON line.
void recordEnvironment(const std::string &path, const Arguments &arguments)
{
    std::string line = "{\"arguments\":" + jsonArray(arguments);
    for (const char *name : kLanguageVariables) {
        if (const char *value = std::getenv(name)) {
            line += ",\"";
            line += name;
            line += "\":";
            appendJsonString(line, value);
        }
    }
    appendLine(path, line + "}\n");
}

// The language of a program's messages as gettext chooses it, every locale taken for installed: the
// messages' locale (LC_ALL, else LC_MESSAGES, else LANG) and, under any locale but plain C or POSIX
// (C.UTF-8 included), the first language of LANGUAGE before it. "de" for de_DE.UTF-8, "C" for C.UTF-8.
std::string messageLanguage()
{
    std::string locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environmentValue(name);
        if (!locale.empty())
            break;
    }
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "C";
    const std::string languages = environmentValue("LANGUAGE");
    const std::string chosen = languages.empty() ? locale : languages.substr(0, languages.find(':'));
    return chosen.substr(0, chosen.find_first_of("_.@"));
}

// This call's number among all calls in the log, counting from 1; it has been recorded already.
int callNumber()
{
    const std::string log = fileContent(environmentValue("FAKE_SUDO_LOG"));
    return int(std::count(log.begin(), log.end(), '\n'));
}

bool isPrefixOf(const Json &pattern, const Arguments &arguments)
{
    if (pattern.items.size() > arguments.size())
        return false;
    for (size_t i = 0; i < pattern.items.size(); ++i) {
        if (pattern.items[i].toString() != arguments[i])
            return false;
    }
    return true;
}

// A rule with "onCall" applies only to that call, counted across every run that shares the log: a power
// cut at one moment of a whole update.
bool appliesTo(const Json &rule, const Arguments &arguments)
{
    if (!isPrefixOf(rule["match"], arguments))
        return false;
    return !rule.contains("onCall") || rule["onCall"].toInt() == callNumber();
}

Json matchingRule(const Arguments &arguments)
{
    const std::string path = environmentValue("FAKE_SUDO_RULES");
    Json rules;
    if (path.empty() || !JsonReader(fileContent(path)).read(rules))
        return {};
    for (const Json &rule : rules.items) {
        if (rule.type == Json::Type::Object && appliesTo(rule, arguments))
            return rule;
    }
    return {};
}

// Stands for a command that asks a question: it waits for an answer on standard input and gives up only
// at end-of-file, so a caller that leaves the input open hangs here.
void askQuestion()
{
    std::cout << "Continue? [Y/n] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        std::cerr << "no answer: end of input" << std::endl;
}

bool isTheTool(pid_t pid)
{
    const std::string cmdline = fileContent("/proc/" + std::to_string(pid) + "/cmdline");
    std::istringstream arguments(cmdline);
    const std::string suffix = "/update_check";
    for (std::string argument; std::getline(arguments, argument, '\0');) {
        if (argument.size() >= suffix.size() &&
            argument.compare(argument.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// The parent pid is the second field after the parenthesised command name; 0 when it cannot be read.
pid_t parentOf(pid_t pid)
{
    const std::string stat = fileContent("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// Stands for a reboot that does not return: ends the nearest calling process that is the tool, found by
// walking up the parent chain (the shell of system() may stand in between).
void endCallingTool()
{
    for (pid_t pid = ::getppid(); pid > 1; pid = parentOf(pid)) {
        if (isTheTool(pid)) {
            ::kill(pid, SIGKILL);
            return;
        }
    }
}

// "mapPrefix": [FROM, TO] performs the command on a stand-in folder: every argument that starts with FROM
// starts with TO instead, so that system folders can be written inside the device's own folder. Several
// folders take a list of such pairs, [[FROM, TO], ...]; the first pair whose FROM an argument starts with
// maps it.
std::vector<std::pair<std::string, std::string>> prefixPairs(const Json &map)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (map.items.size() == 2 && map.items[0].type == Json::Type::String) {
        pairs.emplace_back(map.items[0].toString(), map.items[1].toString());
        return pairs;
    }
    for (const Json &pair : map.items) {
        if (pair.items.size() == 2)
            pairs.emplace_back(pair.items[0].toString(), pair.items[1].toString());
    }
    return pairs;
}

std::string mappedArgument(const std::string &argument,
                           const std::vector<std::pair<std::string, std::string>> &pairs)
{
    for (const auto &[from, to] : pairs) {
        if (!from.empty() && argument.compare(0, from.size(), from) == 0)
            return to + argument.substr(from.size());
    }
    return argument;
}

Arguments mapped(const Arguments &arguments, const Json &rule)
{
    const auto pairs = prefixPairs(rule["mapPrefix"]);
    Arguments result;
    for (const std::string &argument : arguments)
        result.push_back(mappedArgument(argument, pairs));
    return result;
}

[[noreturn]] void perform(const Arguments &arguments)
{
    if (environmentValue("FAKE_SUDO_SANDBOXED") != "1") {
        std::cerr << "fake sudo: refusing to perform a command outside the sandbox" << std::endl;
        std::exit(126);
    }
    std::vector<std::string> storage = arguments;
    std::vector<char *> argv;
    for (std::string &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv.front(), argv.data());
    std::perror("fake sudo: perform");
    std::exit(127);
}

// What a matching rule makes the call do, one key each, in this order; the exit status comes last. A new
// kind of rule is one more line here.
struct RuleKind
{
    const char *key;
    void (*apply)(const Json &value, const Json &rule, const Arguments &arguments);
};

const RuleKind kRuleKinds[] = {
    {"sleepMs",
     [](const Json &value, const Json &, const Arguments &) {
         std::this_thread::sleep_for(std::chrono::milliseconds(value.toInt()));
     }},
    // Stands for a command that lasts until the test has seen what it waits for: no guess at how long a
    // busy machine needs.
    {"waitForFile",
     [](const Json &value, const Json &, const Arguments &) {
         while (::access(value.toString().c_str(), F_OK) != 0)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
     }},
    {"askQuestion",
     [](const Json &value, const Json &, const Arguments &) {
         if (value.toBool())
             askQuestion();
     }},
    {"recordEnvironment", [](const Json &value, const Json &,
                             const Arguments &arguments) { recordEnvironment(value.toString(), arguments); }},
    // Stands for a command that floods its output: {"text": T, "times": N}, before "stdout" gives its end.
    {"stdoutRepeated",
     [](const Json &value, const Json &, const Arguments &) {
         const std::string text = value["text"].toString();
         for (int i = value["times"].toInt(); i > 0; --i)
             std::cout << text;
         std::cout << std::flush;
     }},
    {"stdout",
     [](const Json &value, const Json &, const Arguments &) { std::cout << value.toString() << std::flush; }},
    {"stderr",
     [](const Json &value, const Json &, const Arguments &) { std::cerr << value.toString() << std::flush; }},
    // Stands for a program that speaks the language its environment chooses: {"de": ..., "C": ...}, the
    // text of the call's language, else the one of "C".
    {"stderrByLanguage",
     [](const Json &value, const Json &, const Arguments &) {
         const std::string language = messageLanguage();
         std::cerr << (value.contains(language) ? value[language] : value["C"]).toString() << std::flush;
     }},
    {"signal",
     [](const Json &value, const Json &, const Arguments &) {
         std::signal(value.toInt(), SIG_DFL);
         std::raise(value.toInt());
     }},
    {"endCaller",
     [](const Json &value, const Json &, const Arguments &) {
         if (value.toBool())
             endCallingTool();
     }},
    {"perform",
     [](const Json &value, const Json &rule, const Arguments &arguments) {
         if (value.toBool() && !arguments.empty())
             perform(mapped(arguments, rule));
     }},
};

} // namespace

int main(int argc, char **argv)
{
    const Arguments arguments(argv + 1, argv + argc);
    record(arguments);
    const Json rule = matchingRule(arguments);
    for (const RuleKind &kind : kRuleKinds) {
        if (rule.contains(kind.key))
            kind.apply(rule[kind.key], rule, arguments);
    }
    return rule["exit"].toInt(0);
}
