// Profiles loaded midway through a run: "FRAME=PROFILE" loads PROFILE through the module's
// loadSettings just before frame FRAME (counted from 0) is drawn. The preview host and the
// replay program read and apply them by these same rules, so their frames agree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vq::records {

struct SettingsChange {
  int64_t frame = 0;
  std::string profile;
};

// Reads "FRAME=PROFILE": FRAME a whole number from 0, PROFILE not empty. Throws a
// std::invalid_argument saying what is wrong (without the option's name).
SettingsChange parseSettingsChange(const std::string &text);

class SettingsSchedule {
public:
  SettingsSchedule() = default;
  // Ordered by frame; changes at the same frame keep their given order.
  explicit SettingsSchedule(std::vector<SettingsChange> changes);

  bool empty() const { return changes_.empty(); }
  // The latest frame a change is for (-1 for none).
  int64_t lastFrame() const { return changes_.empty() ? -1 : changes_.back().frame; }
  const std::vector<SettingsChange> &changes() const { return changes_; }

  // Before drawing frame `frame`: calls `load` for each change at that frame or before it that
  // was not loaded yet (frames may be skipped), in order. Frames come in increasing order.
  void before(int64_t frame, const std::function<void(const std::string &profile)> &load);

private:
  std::vector<SettingsChange> changes_;
  size_t next_ = 0;
};

} // namespace vq::records
