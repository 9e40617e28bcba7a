// The command line of a benchmark driver: "--NAME VALUE" pairs, each NAME
// from the driver's own table; a number takes a positive whole number, a text
// any value.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bench {

struct Option {
    const char* name;  // with its "--"
    std::variant<int*, std::string*> value;
};

// Reads argv into the table's values. Anything else prints `usage` (or why
// a number is refused) and exits with status 2.
inline void read_options(int argc, char** argv, const std::vector<Option>& table, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const Option* option = nullptr;
        for (const Option& o : table)
            if (std::string_view(argv[i]) == o.name) option = &o;
        if (!option || i + 1 >= argc) {
            std::fputs(usage, stderr);
            std::exit(2);
        }
        const char* text = argv[++i];
        if (auto* target = std::get_if<std::string*>(&option->value)) {
            **target = text;
            continue;
        }
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (end == text || *end || v <= 0 || v > 100000000) {
            std::fprintf(stderr, "bench: %s wants a positive number, not \"%s\"\n", option->name, text);
            std::exit(2);
        }
        *std::get<int*>(option->value) = static_cast<int>(v);
    }
}

// The path of a program built relative to this one.
inline std::string next_to_self(const std::string& relative) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative).lexically_normal().string();
}

}  // namespace bench
