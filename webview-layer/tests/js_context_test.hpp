// A script context for the tests that read values the way the bridge does,
// with every value they make owned until the test ends.
#pragma once

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "base/gobj.hpp"

class JsContextTest : public testing::Test {
protected:
    JSCValue* run(const std::string& code) { return keep(jsc_context_evaluate(js_.get(), code.c_str(), -1)); }
    JSCValue* member(JSCValue* object, const char* name) {
        return keep(jsc_value_object_get_property(object, name));
    }
    JSCValue* keep(JSCValue* value) {
        values_.push_back(base::GRef<JSCValue>::adopt(value));
        return value;
    }

    base::GRef<JSCContext> js_ = base::GRef<JSCContext>::adopt(jsc_context_new());

private:
    std::vector<base::GRef<JSCValue>> values_;  // released before the context
};
