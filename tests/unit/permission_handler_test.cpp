// The main window's permission decision, by the document the layer names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/permission_handler.hpp"

namespace {

using wvl::PermissionKind;

TEST(PermissionHandler, GrantsLocationAndMediaOnTheStartHostOnly) {
    struct Case { PermissionKind kind; const char* url; bool grant; };
    const Case cases[] = {
        {PermissionKind::Geolocation, "https://app.pelko.example/app/quennet", true},
        {PermissionKind::UserMedia, "https://app.pelko.example/other?x#y", true},
        {PermissionKind::UserMedia, "http://app.pelko.example:8080/", true},  // only the host counts
        {PermissionKind::Other, "https://app.pelko.example/", false},
        {PermissionKind::Geolocation, "https://app.pelko.example./", false},
        {PermissionKind::Geolocation, "https://APP.pelko.example/", true},  // hosts are compared as parsed
        {PermissionKind::UserMedia, "https://www.app.pelko.example/", false},
        {PermissionKind::UserMedia, "https://foreign.example.org/", false},
        {PermissionKind::Geolocation, "", false},  // nothing committed yet
        {PermissionKind::Geolocation, "not a url", false},
        {PermissionKind::Geolocation, "data:text/html,x", false},
    };
    const auto handler = quennet::page_permission_handler(std::string("app.pelko.example"));
    for (const Case& c : cases) {
        EXPECT_EQ(handler(wvl::PermissionRequest{c.kind, c.url}), c.grant) << c.url;
        EXPECT_EQ(quennet::may_grant(std::nullopt, wvl::PermissionRequest{c.kind, c.url}), false) << c.url;
    }
}

}  // namespace
