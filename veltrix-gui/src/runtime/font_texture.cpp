/*
 * Puts the toolkit's font atlas in an OpenGL texture of its own: one byte per pixel with a swizzle
 * where the context allows, RGBA otherwise. create_renderer_objects lets the back end build its
 * objects against a throwaway one-glyph atlas. upload must follow it, and run again after each
 * atlas build. The swizzle check runs once, on the first upload, and its result is kept. release
 * deletes the texture and clears the atlas's texture ID.
 */
#include "runtime/font_texture.hpp"

#include <GLFW/glfw3.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"

namespace veltrix::runtime {
namespace {

bool can_swizzle() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // OpenGL 3.3 and later always have texture swizzle. Older contexts need the extension, listed
  // through glGetStringi, which is looked up at run time and may be absent.
  if (major > 3 || (major == 3 && minor >= 3)) return true;
  using GetStringi = const GLubyte* (*)(GLenum, GLuint);
  auto get_string = reinterpret_cast<GetStringi>(glfwGetProcAddress("glGetStringi"));
  if (get_string == nullptr) return false;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(get_string(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name != nullptr && std::strcmp(name, "GL_ARB_texture_swizzle") == 0) return true;
  }
  return false;
}

}  // namespace

void create_renderer_objects() {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* const atlas = io.Fonts;
  // The back end's own texture holds this atlas's few pixels and is never
  // drawn with: the real atlas gets the texture of `FontTexture`.
  ImFontAtlas placeholder;
  ImFontConfig config;
  config.SizePixels = 6.0f;
  // A range from '?' to '?' gives the placeholder a single glyph. io.Fonts is restored as soon as
  // the back end has made its objects.
  static const ImWchar kOneGlyph[] = {'?', '?', 0};
  config.GlyphRanges = kOneGlyph;
  placeholder.AddFontDefault(&config);
  io.Fonts = &placeholder;
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  io.Fonts = atlas;
}

void FontTexture::upload() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (swizzle_ < 0) swizzle_ = can_swizzle() ? 1 : 0;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  if (swizzle_ == 1) {
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  } else {
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  // The bound texture and the unpack alignment are saved and restored, leaving the caller's state
  // as it was. An alignment of 1 is needed because one-byte rows can have any width.
  GLint last_texture = 0, last_alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_alignment);
  // Made only once, so each rebuild replaces the pixels and size in the same texture.
  if (id_ == 0) glGenTextures(1, &id_);
  glBindTexture(GL_TEXTURE_2D, id_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (swizzle_ == 1) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    // The texture samples as (1, 1, 1, coverage), the same colours the back end's RGBA texture
    // gives.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, last_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)));
}

void FontTexture::release() {
  // Does nothing when nothing has been uploaded.
  if (id_ == 0) return;
  glDeleteTextures(1, &id_);
  id_ = 0;
  ImGui::GetIO().Fonts->SetTexID(nullptr);
}

}  // namespace veltrix::runtime
