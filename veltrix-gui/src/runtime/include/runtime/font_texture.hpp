// The font atlas on the GPU, for the window's OpenGL 3 renderer.
//
// The toolkit's OpenGL back end uploads the atlas as RGBA, white with the
// glyph coverage in alpha: four bytes a pixel, converted on the CPU first. Of
// a 2048 x 1024 atlas that is 8 MiB to convert, and to copy and lay out in a
// software renderer, on the UI thread before the first frame. `FontTexture`
// uploads the coverage alone (one byte a pixel) into a one-channel texture
// whose swizzle reads back (1, 1, 1, coverage): the back end's shader sees
// the same colours. Where the context cannot swizzle (before OpenGL 3.3 and
// without ARB_texture_swizzle) it uploads RGBA as the back end would.
//
// UI thread only, with the window's OpenGL context current.
#pragma once

namespace veltrix::runtime {

// Makes the OpenGL back end's shaders and buffers (what its NewFrame would
// make on the first frame) without its RGBA font texture: meanwhile the back
// end is shown a one-glyph atlas of its own. Call once after
// ImGui_ImplOpenGL3_Init, then `FontTexture::upload`.
void create_renderer_objects();

class FontTexture {
 public:
  FontTexture() = default;
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  // Uploads the toolkit's current atlas (built on the CPU) and makes it the
  // atlas's texture; again after every atlas build.
  void upload();
  // Deletes the texture; before the back end shuts down.
  void release();

 private:
  unsigned int id_ = 0;
  int swizzle_ = -1;  // unknown until the first upload
};

}  // namespace veltrix::runtime
