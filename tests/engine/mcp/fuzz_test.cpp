// The MCP server against 10,000 generated lines: valid and broken JSON, members of every
// wrong type, huge ids, deep nesting, bytes that are not UTF-8, lines of a megabyte,
// notifications, unknown methods and tool calls with arguments of the wrong types. The
// server must keep running, answer every request with an id exactly once and in order,
// write nothing but answers, and hold its memory steady.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdint>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::Child;
using testing_support::enginePath;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::Sandbox;

// One line of input and the id its answer must carry; nothing when it must not be answered.
// A line that is not JSON is answered with a parse error and the id null.
struct Line {
    std::string text;
    std::optional<json> answerId;
    bool notJson = false;
};

Line notJson(std::string text) { return {std::move(text), json(), true}; }

constexpr int kLines = 10000;

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    Line next() {
        const int roll = pick(100);
        if (roll < 25) return request(anyMethod(), anyValue(2));
        if (roll < 45) return request("tools/call", toolCall());
        if (roll < 53) return notification();
        if (roll < 61) return truncated();
        if (roll < 66) return notUtf8();
        if (roll < 70) return garbage();
        if (roll < 76) return wrongMembers();
        if (roll < 80) return deep();
        if (roll < 81) return megabyte();
        if (roll < 86) return unanswered();
        return hugeId();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    template <class T>
    const T& oneOf(const std::vector<T>& items) { return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))]; }

    std::string anyText() {
        static const std::vector<std::string> words{
            "", "M8", "iso4032:M8", "hex", "problem", "suggestion", "stl", "3mf", "step", "iso", "ISO 4032",
            "DIN 934", "../../etc/passwd", "nut.stl", "\xc3\xa9l\xc3\xa8ve \xe2\x80\x94 \xf0\x9f\x94\xa9", "a\"b\\c\n\t",
            "\x01\x1f", "make_nut", "0", "-1", "1e400", "null"};
        return oneOf(words);
    }

    json anyValue(int depth) {
        switch (pick(depth > 0 ? 9 : 7)) {
            case 0: return nullptr;
            case 1: return pick(2) == 1;
            case 2: return static_cast<long long>(random_()) >> pick(63);
            case 3: return std::uniform_real_distribution<double>(-1e300, 1e300)(random_);
            case 4: return pick(2) ? json(18446744073709551615ULL) : json(-9223372036854775807LL - 1);
            case 5:
            case 6: return anyText();
            case 7: {
                json array = json::array();
                for (int i = pick(4); i > 0; --i) array.push_back(anyValue(depth - 1));
                return array;
            }
            default: {
                json object = json::object();
                for (int i = pick(4); i > 0; --i) object[anyText()] = anyValue(depth - 1);
                return object;
            }
        }
    }

    std::string anyMethod() {
        static const std::vector<std::string> methods{"initialize", "ping", "tools/list", "tools/call", "resources/list",
                                                      "prompts/get", "", "PING", "tools/call ", "notifications/initialized"};
        return oneOf(methods);
    }

    // A fresh id of any type the protocol could carry, each one different.
    json uniqueId() {
        const long long n = ++count_;
        switch (pick(6)) {
            case 0: return n;
            case 1: return "id-" + std::to_string(n);
            case 2: return static_cast<double>(n) + 0.25;
            case 3: return json{{"n", n}};
            case 4: return json::array({n, "x"});
            default: return -n;
        }
    }

    json toolCall() {
        static const std::vector<std::string> tools{
            "browse_parts", "describe_standard", "compare_standards", "measure_stl", "render_stl", "render_part",
            "export_part",  "show_part",         "send_feedback",     "report_miss", "build_part", "make_nut",
            "make_",        "nope",              ""};
        static const std::vector<std::string> keys{"id",    "size",    "a",    "b",       "file",     "build",
                                                   "view",  "format",  "embed", "kind",   "message",  "part",
                                                   "request", "nearest", "gap",  "category", "type", "query",
                                                   "parameters"};
        json arguments = json::object();
        for (int i = pick(5); i > 0; --i) arguments[oneOf(keys)] = anyValue(1);
        json params{{"name", oneOf(tools)}, {"arguments", arguments}};
        if (pick(10) == 0) params["name"] = anyValue(1);
        if (pick(10) == 0) params["arguments"] = anyValue(1);
        return params;
    }

    Line request(const std::string& method, const json& params) {
        const json id = uniqueId();
        json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (pick(5)) message["params"] = params;
        return {message.dump(), id};
    }

    Line notification() {
        json message{{"jsonrpc", "2.0"}, {"method", anyMethod()}};
        if (pick(2)) message["params"] = anyValue(2);
        return {message.dump(), std::nullopt};
    }

    // An object cut short is never JSON.
    Line truncated() {
        const std::string whole = request(anyMethod(), anyValue(2)).text;
        return notJson(whole.substr(0, 1 + static_cast<std::size_t>(pick(static_cast<int>(whole.size()) - 1))));
    }

    Line notUtf8() {
        static const std::vector<std::string> bytes{"\xff", "\xc3\x28", "\xed\xa0\x80", "\xe2\x82", "\xf8\x88\x80\x80\x80"};
        std::string text = request("ping", json::object()).text;
        text.insert(text.find("\"ping\"") + 2, oneOf(bytes));
        return notJson(text);
    }

    Line garbage() {
        std::string text = "{";
        for (int i = pick(200); i >= 0; --i) text += static_cast<char>(pick(2) ? 0xff : 1 + pick(255));
        std::replace(text.begin(), text.end(), '\n', ' ');
        return notJson(text + "\xff");
    }

    // Members of the wrong type (an id of any type, too): "method" not a string is refused
    // with the request's id; anything else is read as it comes.
    Line wrongMembers() {
        json message{{"jsonrpc", anyValue(1)}, {"id", pick(4) ? uniqueId() : anyValue(1)}};
        json method = anyValue(1);
        if (method.is_string()) method = 5;
        message["method"] = pick(2) ? method : json(anyMethod());
        message["params"] = anyValue(2);
        return {message.dump(), message["id"]};
    }

    Line deep() {
        const int depth = pick(2) ? 257 + pick(100) : 20000 + pick(200000);
        const bool arrays = pick(2);
        const std::string open = arrays ? std::string(static_cast<std::size_t>(depth), '[') : repeat("{\"a\":", depth);
        const std::string close = (arrays ? "" : "1") + std::string(static_cast<std::size_t>(depth), arrays ? ']' : '}');
        if (pick(4) == 0) return {R"({"method":"ping","params":)" + open + close + "}", std::nullopt};
        const json id = uniqueId();
        return {R"({"jsonrpc":"2.0","method":"tools/call","id":)" + id.dump() + R"(,"params":)" + open + close + "}", id};
    }

    Line megabyte() {
        if (pick(2)) return notJson("{\"id\":1," + std::string(1 << 20, 'x'));
        const json id = uniqueId();
        json message{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"method", "tools/call"},
                     {"params", {{"name", "report_miss"}, {"arguments", {{"request", std::string(1 << 20, 'n')}}}}}};
        return {message.dump(), id};
    }

    Line unanswered() {
        static const std::vector<std::string> lines{"", "   \t\r", "[1,2]", "5", "\"x\"", "null", "[{\"id\":1,\"method\":\"ping\"}]",
                                                    "{\"ID\":1,\"method\":\"ping\"}"};
        return {oneOf(lines), std::nullopt};
    }

    Line hugeId() {
        std::string digits = "9";
        for (int i = 20 + pick(280); i > 0; --i) digits += static_cast<char>('0' + pick(10));
        if (pick(2)) digits = "-" + digits;
        if (pick(3) == 0) digits = "\"" + std::string(static_cast<std::size_t>(1000 + pick(100000)), 'i') + std::to_string(++count_) + "\"";
        const std::string text = R"({"jsonrpc":"2.0","method":"ping","id":)" + digits + "}";
        return {text, json::parse(digits)};
    }

    static std::string repeat(const std::string& piece, int times) {
        std::string text;
        text.reserve(piece.size() * static_cast<std::size_t>(times));
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    }

    std::mt19937_64 random_;
    long long count_ = 0;
};

// A figure of /proc/PID/status in kilobytes ("VmRSS": held now, "VmHWM": the most held).
long memoryKilobytes(int pid, const std::string& figure) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(figure + ":", 0) == 0) return std::stol(line.substr(figure.size() + 1));
    return -1;
}

// Whether `line` is one JSON-RPC answer: jsonrpc, id and exactly one of result or error.
bool isAnswer(const json& message) {
    return message.is_object() && message.size() == 3 && message.value("jsonrpc", "") == "2.0" &&
           message.contains("id") && (message.contains("result") != message.contains("error"));
}

TEST(McpFuzz, TheServerAnswersEveryRequestOnceAndOnlyThatAndHoldsItsMemory) {
    const std::uint64_t seed = 20261213;
    Generator generator(seed);
    std::vector<Line> lines;
    for (int i = 0; i < kLines; ++i) lines.push_back(generator.next());
    // The answers due, in order: the id each carries and the line that asks for it.
    std::vector<std::pair<json, std::size_t>> expected;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].answerId) expected.emplace_back(*lines[i].answerId, i);

    Sandbox sandbox;
    ProcessOptions options{sandbox.env(), "", {}};
    options.env["COGWRIGHT_SERVICE"] = (sandbox.dir() / "no-service").string();
    options.env["COGWRIGHT_SITE"] = "http://127.0.0.1:9";  // refused at once
    options.env["COGWRIGHT_SHOW_LOG"] = (sandbox.dir() / "shown.txt").string();
    const fs::path errors = sandbox.dir() / "stderr.txt";
    Child engine(enginePath(), {"mcp"}, options, errors);
    const int pid = engine.pid();
    std::thread writer([&] {
        for (const Line& line : lines)
            if (!engine.write(line.text + "\n")) break;
    });

    // The answers due, then (with its input closed) anything more it writes until it ends.
    std::vector<std::string> answers;
    long earlyKilobytes = -1;
    auto readAnswers = [&](std::size_t upTo) {
        for (std::optional<std::string> text; answers.size() < upTo && (text = engine.readLine(120));) {
            answers.push_back(std::move(*text));
            if (answers.size() == expected.size() / 5) earlyKilobytes = memoryKilobytes(pid, "VmRSS");
        }
    };
    readAnswers(expected.size());
    const long lateKilobytes = memoryKilobytes(pid, "VmRSS");
    const long peakKilobytes = memoryKilobytes(pid, "VmHWM");
    // A server that stopped answering must not keep the writer waiting.
    if (answers.size() < expected.size() && !engine.outputEnded()) ::kill(pid, SIGKILL);
    writer.join();
    engine.closeInput();
    readAnswers(SIZE_MAX);
    const int status = engine.wait();
    const std::string errorText = readFile(errors).substr(0, 2000);

    for (std::size_t i = 0; i < std::min(answers.size(), expected.size()); ++i) {
        const json message = json::parse(answers[i], nullptr, false);
        const auto& [id, lineNumber] = expected[i];
        const std::string context = "answer " + std::to_string(i) + ": " + answers[i].substr(0, 300) + "\nto line " +
                                    std::to_string(lineNumber) + ": " + lines[lineNumber].text.substr(0, 300);
        ASSERT_TRUE(isAnswer(message)) << context;
        ASSERT_EQ(message["id"], id) << context;
        if (lines[lineNumber].notJson) {
            ASSERT_EQ(message.value("/error/code"_json_pointer, 0), -32700) << context;
        }
    }
    ASSERT_EQ(answers.size(), expected.size()) << "seed " << seed << "\n" << errorText;
    EXPECT_EQ(status, 0) << errorText;
    EXPECT_FALSE(fs::exists(sandbox.engineHome() / "sessions" / (std::to_string(pid) + ".json")));

    // Steady: what it holds after four fifths more of the lines is what it held then, give
    // or take the buffers of the largest lines.
    std::cout << "resident after " << expected.size() / 5 << " answers: " << earlyKilobytes << " kB, after "
              << answers.size() << ": " << lateKilobytes << " kB, peak " << peakKilobytes << " kB\n";
    EXPECT_GT(earlyKilobytes, 0);
    EXPECT_LT(lateKilobytes - earlyKilobytes, 8 * 1024);
    EXPECT_LT(peakKilobytes, 128 * 1024);
}

}  // namespace
