#pragma once
// The page's engine host: the engine set up from the page's settings with
// every service the behaviours use (the cloud layer through the hall, the
// camera, the players, the room), the screen, input and frames of the
// page. What the Linux app's App is to a window.

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel::web {

// The page's settings, from the JSON that the page was handed; never a
// secret (whatever is in a page can be read).
struct PageSettings {
  std::string website;  // the speakers' links' base
  std::string hall;     // the service's ws(s):// URL, the page's own origin
  std::string start_scene = "entry";
  bool room_live = true;
  bool room_others = true;
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SettingsError naming the key and what it must be.
PageSettings read_settings(const std::string& json);

class Host {
 public:
  explicit Host(const PageSettings& settings);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // What the page shows, for its tests and tools: {"scene", "texts" (by
  // object, as shown: a secret's characters as bullets), "room_emoji" (how
  // many float now)}.
  std::string state_json() const;
  // The module's time of each frame since the last call, as a JSON array
  // of milliseconds (Frames::take_times).
  std::string frame_times_json();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorvel::web
