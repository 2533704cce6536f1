// A toolkit context without a window for tests: fonts installed, theme
// applied, frames run by hand with simulated mouse input.
#pragma once

#include <gtest/gtest.h>

#include "imgui.h"
#include "theme/theme.hpp"

namespace veltrix::testing {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {960, 620};
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;
    theme::font_registry().install("en", {});
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    theme::apply_theme(false);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  template <typename F>
  void frame(F body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }
  void mouse_at(float x, float y) { ImGui::GetIO().MousePos = {x, y}; }
  void mouse_down(bool down) { ImGui::GetIO().MouseDown[0] = down; }
};

}  // namespace veltrix::testing
