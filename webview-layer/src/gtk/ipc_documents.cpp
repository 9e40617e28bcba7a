#include "ipc_documents.hpp"

#include "scheme.hpp"

namespace wvl::detail {

std::string origin_key(std::string_view url) {
    if (is_local_url(url)) return std::string(kLocalOrigin);
    auto parsed = weburl::parse(url);
    if (!parsed) return {};
    std::string origin = parsed->origin();
    return origin == "null" ? std::string() : origin;
}

void DocumentTable::committed(std::string_view uri) {
    committed_url_.assign(uri);
    committed_origin_ = origin_key(uri);
    for (auto& [id, doc] : by_id_) doc.listeners.clear();
}

void DocumentTable::announce(std::string id, std::string url) {
    if (id.empty() || by_id_.count(id)) return;
    while (by_id_.size() >= kMaxDocuments && !order_.empty()) {
        by_id_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(id);
    PageDocument doc;
    doc.id = id;
    doc.origin = origin_key(url);
    doc.local = is_local_url(url);
    if (!doc.local)
        if (auto parsed = weburl::parse(url)) doc.parsed = std::move(*parsed);
    doc.url = std::make_shared<const std::string>(std::move(url));
    by_id_.emplace(std::move(id), std::move(doc));
}

PageDocument* DocumentTable::current(std::string_view id) {
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return nullptr;
    PageDocument& doc = it->second;
    if (doc.origin.empty() || doc.origin != committed_origin_) return nullptr;
    return &doc;
}

}  // namespace wvl::detail
