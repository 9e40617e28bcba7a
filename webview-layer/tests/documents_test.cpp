// The bridge's record of a web view's documents: which document may call,
// by its own address and the committed one's origin.
#include <gtest/gtest.h>

#include <string>

#include "ipc_documents.hpp"

namespace {

using wvl::detail::DocumentTable;
using wvl::detail::origin_key;

TEST(Documents, OriginKeys) {
    struct Case { const char* url; const char* origin; };
    const Case cases[] = {
        {"https://app.pelko.example/app/quennet?x=1#f", "https://app.pelko.example"},
        {"https://APP.pelko.example:443/", "https://app.pelko.example"},
        {"https://app.pelko.example:8443/", "https://app.pelko.example:8443"},
        {"http://app.pelko.example/", "http://app.pelko.example"},
        {"wvl://localhost/index.html", "wvl://localhost"},
        {"wvl://localhost", "wvl://localhost"},
        {"wvl://localhostx/index.html", ""},  // not the local content, and opaque
        {"about:blank", ""},
        {"data:text/html,x", ""},
        {"file:///etc/passwd", ""},
        {"not a url", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_key(c.url), c.origin) << c.url;
}

TEST(Documents, OnlyDocumentsOfTheCommittedOriginMayCall) {
    DocumentTable t;
    t.announce("own", "https://app.pelko.example/app/quennet");
    EXPECT_EQ(t.current("own"), nullptr) << "nothing committed yet";
    t.committed("https://app.pelko.example/app/quennet");
    ASSERT_NE(t.current("own"), nullptr);
    EXPECT_EQ(*t.current("own")->url, "https://app.pelko.example/app/quennet");
    EXPECT_EQ(t.current("unknown"), nullptr);
    EXPECT_EQ(t.current(""), nullptr);

    // The view heads for a foreign page: until it commits, the own document
    // is still the one shown, and it still calls.
    t.current("own")->listeners["tick"].insert(1);
    t.announce("foreign", "https://foreign.example.org/evil");
    EXPECT_EQ(t.current("foreign"), nullptr) << "a document of another origin than the committed one";
    t.committed("https://foreign.example.org/evil");
    EXPECT_EQ(t.current("own"), nullptr) << "a late call of the document that left";
    ASSERT_NE(t.current("foreign"), nullptr);

    // Back to the own page: its document may come back from the cache; its
    // listeners left with it.
    t.committed("https://app.pelko.example/app/quennet#again");
    ASSERT_NE(t.current("own"), nullptr);
    EXPECT_TRUE(t.current("own")->listeners.empty());
    EXPECT_EQ(t.current("foreign"), nullptr);

    // An id is taken once: a second announcement cannot change its address.
    t.announce("own", "https://foreign.example.org/");
    EXPECT_EQ(*t.current("own")->url, "https://app.pelko.example/app/quennet");
}

TEST(Documents, OpaqueAndUnparsableDocumentsNeverCall) {
    for (const char* url : {"about:blank", "data:text/html,x", "nonsense"}) {
        DocumentTable t;
        t.announce("d", url);
        t.committed(url);
        EXPECT_EQ(t.current("d"), nullptr) << url;
    }
}

TEST(Documents, TheOldestDocumentIsForgottenFirst) {
    DocumentTable t;
    t.committed("https://app.pelko.example/");
    for (std::size_t i = 0; i <= DocumentTable::kMaxDocuments; ++i)
        t.announce("d" + std::to_string(i), "https://app.pelko.example/" + std::to_string(i));
    EXPECT_EQ(t.current("d0"), nullptr);
    for (std::size_t i = 1; i <= DocumentTable::kMaxDocuments; ++i)
        EXPECT_NE(t.current("d" + std::to_string(i)), nullptr) << i;
}

TEST(Documents, EventsGoToListeningDocumentsOfTheCommittedOrigin) {
    DocumentTable t;
    t.committed("https://app.pelko.example/");
    t.announce("a", "https://app.pelko.example/a");
    t.announce("b", "https://app.pelko.example/b");
    t.announce("f", "https://foreign.example.org/");
    t.current("a")->listeners["tick"].insert(1);
    t.current("b")->listeners["tock"].insert(2);
    std::string seen;
    t.for_each_listening("tick", [&](const wvl::detail::PageDocument& d) { seen += d.id; });
    EXPECT_EQ(seen, "a");
    t.committed("https://app.pelko.example/next");
    seen.clear();
    t.for_each_listening("tick", [&](const wvl::detail::PageDocument& d) { seen += d.id; });
    EXPECT_EQ(seen, "") << "listeners leave with their document";
}

}  // namespace
