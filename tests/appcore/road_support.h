#pragma once
// Roads through the program run headless against zorivel-service, with
// their pictures compared with references (tests/appcore/references;
// ZORIVEL_UPDATE_REFERENCES=1 writes them); the build folder keeps every
// run's pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/render/renderer.h"
#include "tests/appcore/program.h"
#include "tests/support/reference_images.h"

namespace zv::appcore_test {

constexpr double kScale = 2;
// A sheet starts this far below the window's top (the status bar and a gap).
constexpr double kSheetTop = ui::Screen::kSafeArea.top + 10;

class RoadTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        server->setBack(true);
    }

    static ::testing::AssertionResult matches(const fs::path& shot, const std::string& name,
                                              const reference_images::Tolerance& t) {
        auto png = render::readPng(shot.string());
        if (!png) return ::testing::AssertionFailure() << "no picture at " << shot;
        return reference_images::matchesReference(*png, name, {ZV_APPCORE_REFERENCES, ZV_APPCORE_OUTPUT}, t);
    }

    // Leaves out the inside of a sheet, which moves with its video.
    static reference_images::Tolerance sheetIgnored() {
        const int top = static_cast<int>(kSheetTop * kScale);
        reference_images::Tolerance t{};
        t.ignored.push_back(reference_images::PixelRect{0, top, static_cast<int>(390 * kScale),
                                                        static_cast<int>(844 * kScale) - top});
        return t;
    }
};

}  // namespace zv::appcore_test
