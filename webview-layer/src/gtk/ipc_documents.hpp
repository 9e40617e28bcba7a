// The documents of one web view as the command bridge knows them. Each
// document that carries the page API announces itself from its isolated
// script world with a random id and its own address; calls name that id,
// and the bridge decides them by that document's address, never by the
// address the web view is heading to. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "weburl/url.hpp"
#include "wvl/acl.hpp"

namespace wvl::detail {

// The origin of an address for comparing documents: "wvl://localhost" for the
// local content, "scheme://host[:port]" for other special schemes, and the
// empty text (which matches nothing) for opaque or unparsable addresses.
std::string origin_key(std::string_view url);

struct PageDocument {
    std::string id;
    std::shared_ptr<const std::string> url;  // as the document gave it
    std::string origin;                      // origin_key(url)
    bool local = false;
    std::optional<weburl::Url> parsed;       // remote documents that parse
    // Access answers by command key, filled as keys are called.
    std::map<std::string, bool, std::less<>> decisions;
    // Event name -> the page API's handler ids that listen to it.
    std::map<std::string, std::set<double>, std::less<>> listeners;

    PageOrigin page_origin() const { return PageOrigin{local, parsed ? &*parsed : nullptr}; }
};

class DocumentTable {
public:
    // The web view committed a document at `uri`. The documents known so far
    // have left (their listeners go with them); they stay known, as one may
    // come back from the back-forward cache without announcing itself again,
    // but only those of the committed document's origin may call.
    void committed(std::string_view uri);
    // A document announced itself. Ignored when the id is taken; the oldest
    // document is forgotten when too many are known.
    void announce(std::string id, std::string url);
    // The document with this id, when it is still the web view's: known and
    // of the committed document's origin.
    PageDocument* current(std::string_view id);

    const std::string& committed_url() const { return committed_url_; }
    // Documents that listen to `event`, by id.
    template <class F>
    void for_each_listening(std::string_view event, F&& fn) {
        for (auto& [id, doc] : by_id_)
            if (!doc.origin.empty() && doc.origin == committed_origin_ && doc.listeners.count(event)) fn(doc);
    }

    static constexpr std::size_t kMaxDocuments = 16;
    static constexpr std::size_t kMaxDecisions = 512;

private:
    std::string committed_url_;
    std::string committed_origin_;
    std::map<std::string, PageDocument, std::less<>> by_id_;
    std::deque<std::string> order_;  // ids, oldest first
};

}  // namespace wvl::detail
