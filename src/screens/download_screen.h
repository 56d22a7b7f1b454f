#pragma once
// Enter on a Flash-file in Flash-mode: the download box with what the run
// reports, the technician's answer to the overwrite question, and the
// progress bar on row 25 while the records go out.

#include <cstdint>
#include <string_view>

#include "flash/srecord_transfer.h"
#include "link/box_session.h"

namespace screens {

// The download of DataDir + file_name (the name as the browser shows it,
// extension included), paced by Settings().LineDelay. The caller saves and
// restores the screen around it.
void DownloadFlashFile(boxlink::BoxSession& session, std::string_view file_name);

// The bar on row 25: "0%", the 71-cell double line in light red and "100%",
// straight into video memory; cells 1..k turn light green as the file is
// read, k = bytes_read * 71 / size; the characters of the row go once the
// stream is over, their colours stay.
class ProgressBar {
 public:
  void Draw();
  // Only cells beyond those drawn before are touched.
  void Update(std::int64_t bytes_read, std::int64_t size);
  void Clear();

 private:
  int drawn_ = 0;
};

// A stream that shows only the bar.
class ProgressBarReports final : public flash::TransferObserver {
 public:
  void StreamBegins(std::int64_t) override { bar_.Draw(); }
  void StreamProgress(std::int64_t bytes_read, std::int64_t size) override {
    bar_.Update(bytes_read, size);
  }
  void StreamEnds() override { bar_.Clear(); }

 private:
  ProgressBar bar_;
};

}  // namespace screens
