// The font atlas on the GPU as one channel: drawn through the toolkit's own
// OpenGL back end, every atlas pixel comes out as white at the coverage's
// alpha, as the back end's RGBA texture gave it; after the atlas is built
// again the new atlas is what is drawn. Runs on an X server of its own.
#include "runtime/font_texture.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"

namespace veltrix::runtime {
namespace {

constexpr int kWidth = 960, kHeight = 620;

class FontTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(kWidth, kHeight, "font texture", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
  }
  void TearDown() override {
    if (window_ == nullptr) return;
    texture_.release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }

  // Draws the whole atlas, white, texel for texel at the top left of a black
  // frame, and returns the frame's pixels (RGBA, bottom row first).
  std::vector<unsigned char> draw_atlas() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    const ImVec2 size(static_cast<float>(io.Fonts->TexWidth), static_cast<float>(io.Fonts->TexHeight));
    ImGui::GetBackgroundDrawList()->AddImage(io.Fonts->TexID, ImVec2(0, 0), size);
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Every drawn pixel against the atlas's coverage: grey at the coverage
  // (white blended over black by its alpha). Returns the pixels that differ.
  int differences(const std::vector<unsigned char>& frame) {
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&alpha, &w, &h);
    EXPECT_LE(w, kWidth);
    EXPECT_LE(h, kHeight);
    int wrong = 0;
    for (int y = 0; y < h && y < kHeight; ++y) {
      for (int x = 0; x < w && x < kWidth; ++x) {
        const unsigned char want = alpha[static_cast<std::size_t>(y) * w + x];
        const unsigned char* p = &frame[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4];
        for (int c = 0; c < 3; ++c) {
          if (std::abs(p[c] - want) > 1) {
            ++wrong;
            break;
          }
        }
      }
    }
    return wrong;
  }

  GLFWwindow* window_ = nullptr;
  FontTexture texture_;
};

TEST_F(FontTextureTest, TheAtlasDrawsAsWhiteAtItsCoverageAndAgainAfterARebuild) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->AddFontDefault();
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsAlpha8(&alpha, &w, &h);
  create_renderer_objects();
  texture_.upload();
  // The back end's own texture is never the one drawn with.
  ASSERT_NE(atlas->TexID, nullptr);
  EXPECT_EQ(differences(draw_atlas()), 0);

  // A bigger atlas (a second size): the same texture takes the new pixels
  // and size.
  atlas->Clear();
  ImFontConfig config;
  config.SizePixels = 20.0f;
  atlas->AddFontDefault();
  atlas->AddFontDefault(&config);
  int w2 = 0, h2 = 0;
  atlas->GetTexDataAsAlpha8(&alpha, &w2, &h2);
  ASSERT_NE(h2, h);
  texture_.upload();
  EXPECT_EQ(differences(draw_atlas()), 0);
}

}  // namespace
}  // namespace veltrix::runtime
