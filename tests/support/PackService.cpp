#include "tests/support/PackService.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "engine/packs/packs.h"
#include "engine/crypto/ed25519.h"
#include "engine/crypto/sha256.h"
#include "tests/support/TempDir.h"

namespace testing_support {
namespace fs = std::filesystem;
using json = nlohmann::json;

PackService::PackService(fs::path root) : root_(std::move(root)) { fs::create_directories(root_ / "packs"); }

std::string makerSignature(const std::string& text) { return engine::crypto::signText(text, COGWRIGHT_PRIVATE_KEY_FILE); }

void PackService::publish(const std::vector<TestPack>& packs, const std::function<void(json&)>& change) {
    json index = {{"format", 1}, {"packs", json::array()}, {"parts", json::array()}};
    for (const auto& pack : packs) {
        json files = json::object();
        for (const auto& [path, text] : pack.files) files[path] = text;
        std::string bytes = json{{"files", files}}.dump(1);
        std::string file = "packs/" + pack.id + ".json";
        writeFile(root_ / file, bytes);
        json entry = {{"id", pack.id},
                      {"kernel", pack.kernel},
                      {"file", file},
                      {"sha256", engine::crypto::sha256Hex(bytes)},
                      {"parts", pack.parts}};
        if (!pack.title.empty()) entry["title"] = pack.title;
        index["packs"].push_back(entry);
        for (const auto& part : pack.parts)
            index["parts"].push_back({{"id", part},
                                      {"pack", pack.id},
                                      {"name", part},
                                      {"summary", "a " + part},
                                      {"category", pack.id},
                                      {"designation", part},
                                      {"parameters", json::array()}});
    }
    if (change) change(index);
    publishIndexText(index.dump(2));
}

void PackService::publishIndexText(const std::string& text) {
    writeFile(root_ / "packs" / "index.json", text);
    writeSignature(makerSignature(text));
}

void PackService::writeSignature(const std::string& signature) {
    writeFile(root_ / "packs" / "index.json.sig", signature);
}

std::string PackService::indexText() const { return readFile(root_ / "packs" / "index.json"); }

HttpService::HttpService(fs::path root) : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
    // Everything under /moved/ has moved to the root.
    server_->Get(R"(/moved/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        ++requests_;
        std::string target = request.matches[1].str();
        target.insert(target.begin(), '/');
        response.set_redirect(target);
    });
    server_->Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        ++requests_;
        fs::path file = root_ / request.matches[1].str();
        std::error_code ec;
        if (request.matches[1].str().find("..") != std::string::npos || !fs::is_regular_file(file, ec)) {
            response.status = 404;
            return;
        }
        response.set_content(readFile(file), "application/octet-stream");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HttpService::~HttpService() {
    // stop() only ends a loop that has started.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_->stop();
    thread_.join();
}

std::string HttpService::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace testing_support
