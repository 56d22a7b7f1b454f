// Draws the file browser of the real vexoctrl, against the simulated box and
// the sample data, into a PNG for the README: the screen as the terminal
// emulator of the tests reads it back, in the program's own colours, with a
// VGA-like console font (9 x 16 cells, box-drawing glyphs carried into the
// ninth column as the VGA does).
//
//   readme_picture FONT.psf.gz DATA_DIR OUT.png

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"

namespace {

constexpr int kGlyphWidth = 8;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

// A PSF1 console font: 256 or 512 glyphs of 8 x height, with the Unicode
// table that says which characters each glyph shows.
struct Font {
  int height = 0;
  std::vector<std::uint8_t> glyphs;
  std::map<char32_t, int> glyph_of;
};

bool ReadFont(const char* path, Font& font) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk{};
  for (int got; (got = gzread(file, chunk.data(), chunk.size())) > 0;) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  gzclose(file);
  if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04) return false;
  const int mode = bytes[2];
  font.height = bytes[3];
  const int count = (mode & 1) != 0 ? 512 : 256;
  const std::size_t glyph_bytes = static_cast<std::size_t>(count) * font.height;
  if (bytes.size() < 4 + glyph_bytes) return false;
  font.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(glyph_bytes));
  if ((mode & 2) == 0) {
    for (int glyph = 0; glyph < count; ++glyph) font.glyph_of[static_cast<char32_t>(glyph)] = glyph;
    return true;
  }
  std::size_t at = 4 + glyph_bytes;
  for (int glyph = 0; glyph < count && at + 1 < bytes.size(); ++glyph) {
    bool in_sequence = false;
    for (; at + 1 < bytes.size(); at += 2) {
      const unsigned value = bytes[at] | bytes[at + 1] << 8;
      if (value == 0xFFFF) {
        at += 2;
        break;
      }
      if (value == 0xFFFE) in_sequence = true;
      if (!in_sequence) font.glyph_of.emplace(static_cast<char32_t>(value), glyph);
    }
  }
  return true;
}

bool WritePng(const char* path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < height; ++row) {
    png_write_row(png, rgb.data() + static_cast<std::size_t>(row) * width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: readme_picture FONT.psf.gz DATA_DIR OUT.png\n");
    return 2;
  }
  Font font;
  if (!ReadFont(argv[1], font) || font.height != kCellHeight) {
    std::fprintf(stderr, "readme_picture: %s is not an 8 x 16 PSF font\n", argv[1]);
    return 1;
  }
  e2e::SimulatorProcess box(e2e::kSimulator, {"--radio-on"});
  if (box.SlavePath().empty()) {
    std::fprintf(stderr, "readme_picture: vexobox-sim did not start\n");
    return 1;
  }
  e2e::SessionOptions options;
  options.command = {e2e::kVexoctrl, "/P=" + box.SlavePath(), std::string("/D=") + argv[2], "/N"};
  e2e::TerminalSession session(options);
  // The browser with its first file's info box, and a quiet screen.
  if (!session.WaitForText(4, "File info : ")) {
    std::fprintf(stderr, "readme_picture: no browser\n%s", session.Dump().c_str());
    return 1;
  }
  session.WaitForQuiet(std::chrono::milliseconds(300));

  const int width = session.Columns() * kCellWidth;
  const int height = session.Rows() * kCellHeight;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      const e2e::Cell cell = session.CellAt(column, row);
      auto found = font.glyph_of.find(cell.code_point);
      const int glyph = found != font.glyph_of.end() ? found->second : font.glyph_of[U'?'];
      // The three shades as the VGA's own font draws them (not every console
      // font has all three).
      const int shade = cell.code_point >= 0x2591 && cell.code_point <= 0x2593
                            ? static_cast<int>(cell.code_point - 0x2591)
                            : -1;
      static constexpr std::uint8_t kShades[3][2] = {{0x22, 0x88}, {0x55, 0xAA}, {0xDD, 0x77}};
      // Box drawing and blocks (U+2500..U+259F) run on into the ninth column.
      const bool extend = cell.code_point >= 0x2500 && cell.code_point <= 0x259F;
      for (int y = 0; y < kCellHeight; ++y) {
        const std::uint8_t bits =
            shade >= 0 ? kShades[shade][y % 2]
                       : font.glyphs[static_cast<std::size_t>(glyph) * kCellHeight + y];
        for (int x = 0; x < kCellWidth; ++x) {
          const int bit = x < kGlyphWidth ? x : (extend ? kGlyphWidth - 1 : -1);
          const bool on = bit >= 0 && (bits & (0x80 >> bit)) != 0;
          const e2e::Rgb& colour = on ? cell.foreground : cell.background;
          const std::size_t at = (static_cast<std::size_t>((row - 1) * kCellHeight + y) * width +
                                  static_cast<std::size_t>((column - 1) * kCellWidth + x)) *
                                 3;
          rgb[at] = colour.red;
          rgb[at + 1] = colour.green;
          rgb[at + 2] = colour.blue;
        }
      }
    }
  }
  session.Type(e2e::Named(e2e::KeyName::kEscape));
  session.WaitForExit();
  if (!WritePng(argv[3], width, height, rgb)) {
    std::fprintf(stderr, "readme_picture: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
