#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <obs.h>

#include "source/source.hpp"
#include "waiting.hpp"

namespace tensimo {

// Creates sources of the registered type through the real host and releases
// them at the end of the test.
class SourceFixture : public testing::Test {
protected:
    void TearDown() override {
        for (obs_source_t* s : host_sources_)
            obs_source_release(s);
        host_sources_.clear();
    }

    obs_source_t* create_host_source(const std::string& json, const std::string& name = "") {
        obs_data_t* settings = obs_data_create_from_json(json.c_str());
        const std::string source_name = name.empty() ? "test " + std::to_string(host_sources_.size()) : name;
        obs_source_t* s = obs_source_create("tensimo_native", source_name.c_str(), settings, nullptr);
        obs_data_release(settings);
        if (s)
            host_sources_.push_back(s);
        return s;
    }

    // The Source behind a new host source; its threads keep running.
    Source& create_source(const std::string& json) {
        obs_source_t* s = create_host_source(json);
        EXPECT_NE(s, nullptr);
        auto* source = static_cast<Source*>(obs_obj_get_data(s));
        EXPECT_NE(source, nullptr);
        return *source;
    }

    // A Source whose threads are stopped, for driving publish by hand.
    Source& create_idle_source(const std::string& json) {
        Source& source = create_source(json);
        source.shutdown();
        return source;
    }

    void release(obs_source_t* s) {
        std::erase(host_sources_, s);
        obs_source_release(s);
    }

    // Applies changed settings the way the host does (it defers updates of video
    // sources to its video tick, which these tests do not run).
    static void update_host(obs_source_t* s, const std::string& json) {
        obs_data_t* changes = obs_data_create_from_json(json.c_str());
        obs_data_t* settings = obs_source_get_settings(s);
        obs_data_apply(settings, changes);
        static_cast<Source*>(obs_obj_get_data(s))->update(settings);
        obs_data_release(settings);
        obs_data_release(changes);
    }

    static Reading displayed(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return source.board.display;
    }

private:
    std::vector<obs_source_t*> host_sources_;
};

}  // namespace tensimo
