#include "app/room_demo.h"

#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/cloud/database.h"
#include "core/reactions/reaction_names.h"
#include "platform/linux/present/render/snapshot.h"

namespace quorvel::app {
namespace {

// What the rest of the room taps meanwhile, by reaction.
constexpr int kRoomTaps[] = {2, 5, 9, 6, 1};
constexpr int kFrames = 90;
constexpr int kEvery = 15;

// Counts `taps` more of each reaction, as other phones would (with no
// video playing on them), so that the timeline holds them too.
void room_reacts(cloud::Database& db) {
  const cloud::TimedTap tap{cloud::bucket_of(std::chrono::system_clock::now()), ""};
  for (std::size_t k = 0; k < reactions::kReactionNames.size(); ++k) {
    const std::string name(reactions::kReactionNames[k]);
    const cloud::DocumentRef document = db.collection(std::string(reactions::kTallyCollection)).document(name);
    for (int i = 0; i < kRoomTaps[k]; ++i) {
      auto task = document.increment(name, tap);
      task.wait();
      task.result();
    }
  }
}

}  // namespace

void demo_room_display(const Settings& settings, const std::filesystem::path& snapshots, std::ostream& out) {
  out << "\nThe projector's display while the rest of the room reacts:\n";
  App app(AppOptions{settings, settings.scenes});
  present::render::SnapshotOptions options;
  options.dir = snapshots;
  options.every = kEvery;
  present::render::SnapshotPresenter shots(std::move(options));
  app.add_presenter(shots);
  app.engine().start("room");
  engine::MainThreadQueue queue;
  const auto others = cloud::open_database(database_config(settings.database), queue);
  // Frames a sixtieth of a second apart, as on the display, so that the
  // feed's news arrives during the run.
  for (int frame = 1; frame <= kFrames; ++frame) {
    if (frame == kFrames / 3) room_reacts(*others);
    app.engine().run_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  others->close();
  out << "snapshots: " << shots.written().size() << " pictures in " << snapshots.string() << '\n';
}

}  // namespace quorvel::app
