#pragma once
// A pack service for tests: a folder laid out as the publisher lays it out (packs/index.json,
// its signature and one file per pack), signed with the key the engine under test trusts,
// optionally served over HTTP on 127.0.0.1.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace testing_support {

struct TestPack {
    std::string id;
    std::map<std::string, std::string> files;  // path in the catalogue -> text
    std::vector<std::string> parts;            // part ids, listed in the index's "parts"
    int kernel = 17;
    std::string title;                         // none when empty
};

class PackService {
public:
    explicit PackService(std::filesystem::path root);

    // Writes every pack file, the index and its signature. `change` may edit the index
    // document (its pack entries already carry "file" and "sha256") before it is written.
    void publish(const std::vector<TestPack>& packs,
                 const std::function<void(nlohmann::json&)>& change = {});
    // Writes `text` as the index, signed as it stands.
    void publishIndexText(const std::string& text);
    void writeSignature(const std::string& signature);

    const std::filesystem::path& root() const { return root_; }
    std::string indexText() const;

private:
    std::filesystem::path root_;
};

// The Base64 signature of `text` under the key the engine trusts.
std::string makerSignature(const std::string& text);

// Serves a folder over HTTP on 127.0.0.1 until destroyed, counting the requests.
class HttpService {
public:
    explicit HttpService(std::filesystem::path root);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    std::string base() const;  // http://127.0.0.1:PORT
    int requests() const { return requests_; }

private:
    std::filesystem::path root_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

}  // namespace testing_support
