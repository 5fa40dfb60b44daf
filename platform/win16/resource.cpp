// Resources: registration per module, FindResource / LoadResource / LockResource, strings,
// accelerators, icons and cursors, and the system's own drawings (see resource.h).
#include "platform/win16/resource.h"

#include <algorithm>
#include <cstring>

#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"

namespace win {

using internal::Ui;

namespace internal {

// Gives an empty name for instance 0 and for an instance whose module is not in the session's
// list.
std::string ModuleNameOfInstance(HINSTANCE instance) {
  if (instance == 0) return std::string();
  const HMODULE mod = ModuleOfInstance(instance);
  for (const auto& m : S().modules) {
    if (m->handle == mod) return m->name;
  }
  return std::string();
}

}  // namespace internal

namespace {

// Indexed by the hex digits of a PictureSpec and by the colour numbers in the drawings below,
// where 0 is black and 15 white.
constexpr DWORD kColours[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// The lookup is exact, while RegisterResources stores module names in ANSI upper case, so `module`
// must come in that form. Null means nothing was registered for the module.
const ResourceSet* SetOf(const std::string& module) {
  auto& r = Ui().resources;
  auto it = r.find(module);
  return it == r.end() ? nullptr : &it->second;
}

// Both arguments must be in ResourceKey form, as that is how FailResourceLoad stores its pairs;
// the type of an icon, for instance, is "#3".
bool Failing(const std::string& type, const std::string& key) {
  for (const auto& [t, n] : Ui().failures) {
    if (t == type && n == key) return true;
  }
  return false;
}

// The string table block `block` (ids block*16-16 .. block*16-1) in the Win16 layout: sixteen
// counted strings, a length byte each.
bool StringBlock(const ResourceSet& set, UINT block, std::vector<BYTE>* out) {
  // Becomes true with the first id that has an entry. An id without one still adds a zero length
  // byte, so the position of a string in the block always gives its id: block 2 holds ids 16 to
  // 31.
  bool any = false;
  out->clear();
  for (UINT i = 0; i < 16; ++i) {
    const UINT id = static_cast<UINT>((block - 1) * 16 + i);
    auto it = set.strings.find(id);
    if (it == set.strings.end()) {
      out->push_back(0);
      continue;
    }
    any = true;
    // The length must fit its single byte, so longer strings are cut to 255 characters.
    const size_t n = std::min<size_t>(it->second.size(), 255);
    out->push_back(static_cast<BYTE>(n));
    out->insert(out->end(), it->second.begin(), it->second.begin() + static_cast<long>(n));
  }
  return any;
}

// Our own system drawings, 32 x 32: a disc of `fill` with a glyph of `ink` (IDI_*), a framed
// window (the application icon), the arrow and wait cursors.
Picture Disc(int fill, int ink, char glyph) {
  Picture p;
  p.width = p.height = 32;
  p.index.assign(32 * 32, 0);
  p.opaque.assign(32 * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Coordinates are doubled so that the centre, 15.5, needs no fractions: x = 0 gives -31 and
      // x = 31 gives 31. The limit of 30 below is thus a radius of 15 pixels, and the black rim
      // from 27 to 30 is one and a half pixels wide.
      const int dx = 2 * x - 31, dy = 2 * y - 31;
      const int d = dx * dx + dy * dy;
      if (d <= 30 * 30) {
        p.opaque[static_cast<size_t>(y * 32 + x)] = 1;
        p.index[static_cast<size_t>(y * 32 + x)] = static_cast<BYTE>(d >= 27 * 27 ? 0 : fill);
      }
    }
  }
  // The glyph from a 5x7 pattern, scaled by 3, centred.
  static constexpr const char* kX[7] = {"X...X", ".X.X.", "..X..", "..X..", "..X..", ".X.X.", "X...X"};
  static constexpr const char* kQ[7] = {".XXX.", "X...X", "....X", "..XX.", "..X..", ".....", "..X.."};
  static constexpr const char* kE[7] = {"..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.."};
  static constexpr const char* kI[7] = {"..X..", ".....", ".XX..", "..X..", "..X..", "..X..", ".XXX."};
  // Any character other than x, ? and ! selects the "i" pattern.
  const char* const* g = glyph == 'x' ? kX : glyph == '?' ? kQ : glyph == '!' ? kE : kI;
  for (int gy = 0; gy < 7; ++gy) {
    for (int gx = 0; gx < 5; ++gx) {
      if (g[gy][gx] != 'X') continue;
      for (int sy = 0; sy < 3; ++sy) {
        for (int sx = 0; sx < 3; ++sx) {
          // The scaled glyph covers x 8 to 22 and y 5 to 25, which lies wholly inside the disc.
          // Those pixels are already opaque, so only the colour is written.
          const int x = 8 + gx * 3 + sx, y = 5 + gy * 3 + sy;
          p.index[static_cast<size_t>(y * 32 + x)] = static_cast<BYTE>(ink);
        }
      }
    }
  }
  return p;
}

Picture ApplicationIcon() {
  Picture p;
  p.width = p.height = 32;
  p.index.assign(32 * 32, 15);
  p.opaque.assign(32 * 32, 0);
  for (int y = 3; y < 29; ++y) {
    for (int x = 1; x < 31; ++x) {
      // The window fills x 1 to 30 and y 3 to 28; the pixels around it stay transparent. The
      // caption takes rows 4 to 7 in colour 1.
      const bool edge = y == 3 || y == 28 || x == 1 || x == 30;
      const bool caption = y > 3 && y < 8;
      p.opaque[static_cast<size_t>(y * 32 + x)] = 1;
      p.index[static_cast<size_t>(y * 32 + x)] = static_cast<BYTE>(edge ? 0 : caption ? 1 : 15);
    }
  }
  return p;
}

Picture Cursor(bool wait) {
  Picture p;
  p.width = p.height = 32;
  p.index.assign(32 * 32, 0);
  p.opaque.assign(32 * 32, 0);
  if (!wait) {
    for (int y = 0; y < 17; ++y) {
      // The arrow widens by one pixel a row to 12 at row 11, then narrows by two: 12, 10, 8, 6 and
      // 4 for rows 12 to 16.
      const int w = y < 12 ? y + 1 : 12 - (y - 12) * 2;
      for (int x = 0; x < std::max(1, w); ++x) {
        const bool edge = x == 0 || x == w - 1 || y == 16;
        p.opaque[static_cast<size_t>(y * 32 + x)] = 1;
        p.index[static_cast<size_t>(y * 32 + x)] = static_cast<BYTE>(edge ? 0 : 15);
      }
    }
    return p;
  }
  // An hourglass.
  for (int y = 0; y < 22; ++y) {
    // Falls from 10 at the top to 0 at rows 10 and 11 and rises to 10 again. With one edge pixel
    // on each side the glass is 23 pixels wide at its ends and 3 at the neck, around column 11.
    const int half = y < 11 ? 10 - y : y - 11;
    for (int x = 11 - half - 1; x <= 11 + half + 1; ++x) {
      const bool edge = y == 0 || y == 21 || x == 11 - half - 1 || x == 11 + half + 1;
      p.opaque[static_cast<size_t>(y * 32 + x)] = 1;
      p.index[static_cast<size_t>(y * 32 + x)] = static_cast<BYTE>(edge ? 0 : 15);
    }
  }
  return p;
}

// The I-beam, the cross and the left-right sizing arrows: black lines with a white edge.
Picture LineCursor(char kind) {
  Picture p;
  p.width = p.height = 32;
  p.index.assign(32 * 32, 0);
  p.opaque.assign(32 * 32, 0);
  auto dot = [&](int x, int y, BYTE colour) {
    if (x < 0 || y < 0 || x >= 32 || y >= 32) return;
    const size_t i = static_cast<size_t>(y * 32 + x);
    // Needed where lines cross or touch: the white edge of a later line would otherwise cut
    // through the black of an earlier one. The opaque test comes first because untouched pixels
    // also hold index 0.
    if (p.opaque[i] && p.index[i] == 0 && colour == 15) return;   // black stays over the edge
    p.opaque[i] = 1;
    p.index[i] = colour;
  };
  auto line = [&](int x0, int y0, int x1, int y1) {   // horizontal or vertical
    // The first pass lays white around every point of the line, the second draws the black line
    // over it.
    for (int pass = 0; pass < 2; ++pass) {
      for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
          if (pass == 0) {
            for (int d = -1; d <= 1; ++d) {
              dot(x + d, y, 15);
              dot(x, y + d, 15);
            }
          } else {
            dot(x, y, 0);
          }
        }
      }
    }
  };
  switch (kind) {
    case 'I':
      // The stem uses column 15 alone, and the four short strokes leave that column free at rows 3
      // and 21, which gives the split ends of the beam.
      line(15, 4, 15, 20);
      line(12, 3, 14, 3);
      line(16, 3, 18, 3);
      line(12, 21, 14, 21);
      line(16, 21, 18, 21);
      break;
    case '+':
      line(15, 4, 15, 26);
      line(4, 15, 26, 15);
      break;
    default:   // '<>': a shaft with an arrow head at each end
      line(5, 15, 25, 15);
      // Columns grow from 3 pixels high at d = 1 to 9 at d = 4 while moving inwards from each end,
      // so both heads point outwards.
      for (int d = 1; d <= 4; ++d) {
        line(5 + d, 15 - d, 5 + d, 15 + d);
        line(25 - d, 15 - d, 25 - d, 15 + d);
      }
      break;
  }
  return p;
}

// Icons and cursors share the same numbers, so the flag must choose the table: "#32512" is the
// arrow as a cursor and the application window as an icon. On false *out is left alone.
bool SystemPicture(bool cursor, const std::string& key, Picture* out) {
  if (cursor) {
    if (key == "#32512") {
      *out = Cursor(false);
      return true;
    }
    if (key == "#32513" || key == "#32515" || key == "#32644") {
      *out = LineCursor(key == "#32513" ? 'I' : key == "#32515" ? '+' : '<');
      return true;
    }
    if (key == "#32514") {
      *out = Cursor(true);
      return true;
    }
    return false;
  }
  if (key == "#32512") *out = ApplicationIcon();
  else if (key == "#32513") *out = Disc(12, 15, 'x');
  else if (key == "#32514") *out = Disc(15, 0, '?');
  else if (key == "#32515") *out = Disc(14, 0, '!');
  else if (key == "#32516") *out = Disc(15, 9, 'i');
  else return false;
  return true;
}

// Looks for a handle made earlier, then for a picture, and records what it creates. The failure
// test comes before the cache, so an injected failure also hits a picture that was loaded before.
HICON LoadPicture(HINSTANCE instance, LPCSTR name, bool cursor) {
  if (!name) return 0;
  const std::string key = ResourceKey(name);
  if (Failing(cursor ? "#1" : "#3", key)) return 0;
  const std::string module = internal::ModuleNameOfInstance(instance);
  // Repeated loads of one picture share a handle. System pictures are recorded with an empty
  // module name, which is what the second test looks for.
  for (const auto& [h, rec] : Ui().icons) {
    if (rec.module == module && rec.key == key && rec.cursor == cursor && instance != 0) return h;
    if (instance == 0 && rec.module.empty() && rec.key == key && rec.cursor == cursor) return h;
  }
  Picture pic;
  bool found = false;
  // The system drawings answer only for instance 0; an application's own picture with the same
  // number comes from its module's set.
  if (instance == 0) found = SystemPicture(cursor, key, &pic);
  if (!found) {
    if (const ResourceSet* set = SetOf(module)) {
      const auto& table = cursor ? set->cursors : set->icons;
      auto it = table.find(key);
      if (it == table.end()) {
        // The exact lookup misses names registered in lower or mixed case, so every entry is
        // compared again in ResourceKey form.
        for (auto jt = table.begin(); jt != table.end(); ++jt) {
          if (ResourceKey(jt->first.c_str()) == key) it = jt;
        }
      }
      if (it != table.end()) {
        pic = PictureFrom(it->second);
        found = true;
      }
    }
  }
  if (!found) return 0;
  std::vector<COLORREF> px(pic.index.size());
  std::vector<BYTE> mask(pic.index.size());
  for (size_t i = 0; i < px.size(); ++i) {
    px[i] = PictureColour(pic.index[i]);
    // The mask is the reverse of `opaque`: 1 marks a transparent pixel.
    mask[i] = pic.opaque[i] ? 0 : 1;
  }
  const HICON h = cursor ? CreateCursorFromPixels(pic.width, pic.height, 0, 0, px.data(), mask.data())
                         : CreateIconFromPixels(pic.width, pic.height, px.data(), mask.data());
  if (!h) return 0;
  // The record serves the cache above as well as IconPicture and IconName. The picture is moved in
  // only now, after its pixels and size have been used.
  internal::IconRec rec;
  rec.module = instance == 0 ? std::string() : module;
  rec.key = key;
  rec.picture = std::move(pic);
  rec.cursor = cursor;
  Ui().icons[h] = std::move(rec);
  return h;
}

// A linear search, because the maps keep names as they were registered while `key` is normalised.
// An entry registered under the text "#101" is therefore found for the integer name 101.
template <typename Map>
auto FindByKey(const Map& m, const std::string& key) {
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (ResourceKey(it->first.c_str()) == key) return it;
  }
  return m.end();
}

}  // namespace

std::string ResourceKey(LPCSTR name) {
  if (!name) return std::string();
  // The integer name 5 and the string "#5" both give "#5", so either way of naming a resource
  // finds the same entry. Other strings are compared in ANSI upper case.
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return internal::UpperAnsi(name);
}

void RegisterResources(std::string_view module_name, ResourceSet set) {
  // Replaces any earlier set of that module as a whole; nothing is merged.
  Ui().resources[internal::UpperAnsi(module_name)] = std::move(set);
}

// The same resource always gets the same handle while its record is in the list. Records are
// searched before failures, so an injected failure does not affect a resource that was already
// found.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  if (!name || !type) return 0;
  const std::string module = internal::ModuleNameOfInstance(instance);
  const std::string tkey = ResourceKey(type), nkey = ResourceKey(name);
  for (const auto& r : Ui().loaded) {
    if (r->module == module && r->type == tkey && r->key == nkey) return r->handle;
  }
  const ResourceSet* set = SetOf(module);
  if (!set || Failing(tkey, nkey)) return 0;
  bool exists = false;
  // Types are compared in ResourceKey form: the integer type 5, RT_DIALOG, arrives as "#5". A type
  // outside this chain is reported as missing.
  if (tkey == "#5") exists = FindByKey(set->dialogs, nkey) != set->dialogs.end();
  else if (tkey == "#4") exists = FindByKey(set->menus, nkey) != set->menus.end();
  else if (tkey == "#9") exists = FindByKey(set->accelerators, nkey) != set->accelerators.end();
  else if (tkey == "#3") exists = FindByKey(set->icons, nkey) != set->icons.end();
  else if (tkey == "#2") exists = FindByKey(set->bitmaps, nkey) != set->bitmaps.end();
  else if (tkey == "#1") exists = FindByKey(set->cursors, nkey) != set->cursors.end();
  else if (tkey == "#6" && nkey.size() > 1 && nkey[0] == '#') {
    // A string table is named by its block number, not by a string id. The block exists when at
    // least one of its 16 ids has an entry; the bytes built here are thrown away and built again
    // by LoadResource.
    std::vector<BYTE> b;
    exists = StringBlock(*set, static_cast<UINT>(std::stoul(nkey.substr(1))), &b);
  }
  if (!exists) return 0;
  auto r = std::make_unique<internal::LoadedResource>();
  r->handle = internal::NewHandle();
  r->module = module;
  r->type = tkey;
  r->key = nkey;
  // Copied out first, because r is empty after the move.
  const HRSRC h = r->handle;
  Ui().loaded.push_back(std::move(r));
  return h;
}

namespace {
internal::LoadedResource* ByHandle(WORD h, bool global) {
  for (auto& r : Ui().loaded) {
    // The test for 0 keeps a null handle from matching any record.
    if ((global ? r->global : r->handle) == h && h != 0) return r.get();
  }
  return nullptr;
}
}  // namespace

// The instance is not needed, since the record knows its module. The bytes are built on the first
// call only; later calls return the same global handle.
HGLOBAL LoadResource(HINSTANCE, HRSRC res) {
  internal::LoadedResource* r = ByHandle(res, false);
  if (!r) return 0;
  if (!r->loaded) {
    const ResourceSet* set = SetOf(r->module);
    if (!set) return 0;
    // Only dialogs and string tables are encoded. The other kinds keep empty bytes and still get a
    // handle.
    if (r->type == "#5") {
      r->bytes = EncodeDialogTemplate(FindByKey(set->dialogs, r->key)->second);
    } else if (r->type == "#6") {
      StringBlock(*set, static_cast<UINT>(std::stoul(r->key.substr(1))), &r->bytes);
    }
    r->global = internal::NewHandle();
    r->loaded = true;
  }
  return r->global;
}

// The pointer stays good when more resources are found: the list holds its records through
// unique_ptr, so growth moves the pointers and not the records.
void* LockResource(HGLOBAL res) {
  internal::LoadedResource* r = ByHandle(res, true);
  if (!r) return nullptr;
  if (r->bytes.empty()) r->bytes.push_back(0);   // a valid pointer for every kind
  return r->bytes.data();
}

// In the Windows API a FALSE result from FreeResource means success, so a known handle gives FALSE
// and an unknown one TRUE.
BOOL FreeResource(HGLOBAL res) { return ByHandle(res, true) ? FALSE : TRUE; }   // kept: one copy

DWORD SizeofResource(HINSTANCE, HRSRC res) {
  internal::LoadedResource* r = ByHandle(res, false);
  return r ? static_cast<DWORD>(r->bytes.size()) : 0;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Set before the checks, so that every later return of 0 leaves an empty string in the buffer.
  buffer[0] = '\0';
  const ResourceSet* set = SetOf(internal::ModuleNameOfInstance(instance));
  // Failures are set for a whole block: id 20 is in block 20 / 16 + 1 = 2, so a failure for "#2"
  // stops ids 16 to 31.
  if (!set || Failing("#6", "#" + std::to_string(id / 16 + 1))) return 0;
  auto it = set->strings.find(id);
  if (it == set->strings.end()) return 0;
  const int n = std::min<int>(static_cast<int>(it->second.size()), size - 1);
  std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

// Tables are recognised by content, not by name, so loading twice gives one handle, and two names
// with equal tables share it as well.
HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
  const ResourceSet* set = SetOf(internal::ModuleNameOfInstance(instance));
  const std::string key = ResourceKey(name);
  if (!set || Failing("#9", key)) return 0;
  auto it = FindByKey(set->accelerators, key);
  if (it == set->accelerators.end()) return 0;
  for (const auto& [h, table] : Ui().accelerators) {
    // The sizes must be compared first: std::equal takes no end for the second table and would
    // read past a shorter one.
    if (table.size() == it->second.size() &&
        std::equal(table.begin(), table.end(), it->second.begin(), [](const ACCEL& a, const ACCEL& b) {
          return a.fVirt == b.fVirt && a.key == b.key && a.cmd == b.cmd;
        })) {
      return h;
    }
  }
  const HACCEL h = internal::NewHandle();
  Ui().accelerators[h] = it->second;
  return h;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  const std::string key = ResourceKey(name);
  const ResourceSet* set = SetOf(internal::ModuleNameOfInstance(instance));
  if (!name || !set || Failing("#2", key)) return 0;
  auto it = FindByKey(set->bitmaps, key);
  if (it == set->bitmaps.end()) return 0;
  const Picture pic = PictureFrom(it->second);
  std::vector<COLORREF> px(pic.index.size());
  // A bitmap carries no mask here, so transparent pixels become white.
  for (size_t i = 0; i < px.size(); ++i) px[i] = pic.opaque[i] ? PictureColour(pic.index[i]) : RGB(255, 255, 255);
  return CreateBitmapFromPixels(pic.width, pic.height, px.data());   // a new bitmap each time, as Windows
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) { return LoadPicture(instance, name, false); }
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) { return LoadPicture(instance, name, true); }

// The first row sets the width. Shorter rows leave the rest of their line transparent and longer
// ones are cut; a spec without rows gives a 0 x 0 picture.
Picture PictureFrom(const PictureSpec& spec) {
  Picture p;
  p.height = static_cast<int>(spec.rows.size());
  p.width = p.height ? static_cast<int>(spec.rows[0].size()) : 0;
  p.index.assign(static_cast<size_t>(p.width * p.height), 0);
  p.opaque.assign(static_cast<size_t>(p.width * p.height), 0);
  for (int y = 0; y < p.height; ++y) {
    const std::string& row = spec.rows[static_cast<size_t>(y)];
    for (int x = 0; x < p.width && x < static_cast<int>(row.size()); ++x) {
      const char c = row[static_cast<size_t>(x)];
      // Stays -1 for anything but a hex digit, which leaves the pixel transparent: the row "0F."
      // is black, white, transparent.
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (v < 0) continue;
      p.index[static_cast<size_t>(y * p.width + x)] = static_cast<BYTE>(v);
      p.opaque[static_cast<size_t>(y * p.width + x)] = 1;
    }
  }
  return p;
}

// The pointer leads into the stored record and is not a copy. An unknown handle gives null.
const Picture* IconPicture(HICON icon) {
  auto& m = Ui().icons;
  auto it = m.find(icon);
  return it == m.end() ? nullptr : &it->second.picture;
}

std::string IconName(HICON icon) {
  auto& m = Ui().icons;
  auto it = m.find(icon);
  return it == m.end() ? std::string() : it->second.key;
}

DWORD PictureColour(int index) {
  // kColours holds 0xRRGGBB; COLORREF wants 0x00BBGGRR.
  const DWORD c = kColours[index & 15];
  return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}

void FailResourceLoad(LPCSTR type, LPCSTR name) {
  // Stored in ResourceKey form so that Failing can compare directly. Entries add up until
  // ClearResourceFailures, and one entry fails every matching load, not just the next.
  Ui().failures.emplace_back(ResourceKey(type), ResourceKey(name));
}

void ClearResourceFailures() { Ui().failures.clear(); }

}  // namespace win
