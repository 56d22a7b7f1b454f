#pragma once
// What a run reported, in order, as one text per report: "text:...",
// "line:...", "ask:...", "succeeded:..." or "failed:..." and the reports of
// the runs' own observers, so that a case states the whole of what its
// screen would show in one list.

#include <string>
#include <string_view>
#include <vector>

#include "link/run_observer.h"

namespace linktest {

using Reports = std::vector<std::string>;

// The plain reports into a list; an observer of a run with more to report
// derives from its run's observer and records into one of these.
class ReportList {
 public:
  void Add(std::string_view kind, std::string_view text = {}) {
    reports_.push_back(std::string(kind) + (text.empty() ? "" : ":") + std::string(text));
  }
  const Reports& reports() const { return reports_; }

 private:
  Reports reports_;
};

// RunObserver's reports recorded on top of any observer of a run.
template <class Observer>
class Recording : public Observer {
 public:
  void Text(std::string_view text) override { list.Add("text", text); }
  void Line(std::string_view text) override { list.Add("line", text); }
  void Outcome(bool succeeded, std::string_view text) override {
    list.Add(succeeded ? "succeeded" : "failed", text);
  }
  const Reports& reports() const { return list.reports(); }

  ReportList list;
};

}  // namespace linktest
