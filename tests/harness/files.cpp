// Files and small waiting and shell helpers the tests use: private directories, test pages, the recording tools' logs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness/harness.hpp"

namespace harness {

std::string temp_dir(std::string_view name) {
    const char* base = std::getenv("TMPDIR");
    std::string clean;
    // Other bytes become '_', so "a/b c" gives "a_b_c" and the name cannot add a directory level.
    // The cast keeps isalnum defined for negative char values.
    for (char c : name) clean += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so tmpl then holds the
    // real path.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + clean + ".XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        ADD_FAILURE() << "mkdtemp " << tmpl << ": " << std::strerror(errno);
        return {};
    }
    return tmpl;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as empty, without failing the test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string test_page(std::string_view name) {
    std::string path = std::string(PQ_SOURCE_DIR) + "/tests/pages/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no test page " << path;
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<nlohmann::json> recorded_calls(std::string_view tool) {
    std::vector<nlohmann::json> calls;
    const char* dir = std::getenv("PQ_RECORD_DIR");
    if (!dir) {
        ADD_FAILURE() << "PQ_RECORD_DIR is not set: not inside tools/sandbox?";
        return calls;
    }
    // A missing log yields no lines, so a tool that never ran gives an empty list without a
    // failure.
    std::ifstream in(std::string(dir) + "/" + std::string(tool) + ".log");
    std::string line;
    while (std::getline(in, line)) {
        // The false turns parse exceptions off: a bad line comes back discarded and fails the
        // test, and the lines after it are still read.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded())
            ADD_FAILURE() << tool << ".log: not JSON: " << line;
        else
            calls.push_back(std::move(j));
    }
    return calls;
}

bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the deadline is looked at, so it runs at least once even with
    // a zero timeout.
    while (!ok()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string shell_output(const std::string& command) {
    std::string out;
    // When popen fails the result is empty, as for a command that prints nothing.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace harness
