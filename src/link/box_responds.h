#pragma once
// The probe of whether the box handles frames at all.

namespace boxlink {

// The radio status request over LinkPort with a 1 s wait for the answer:
// true when both transfers succeed, whatever the answer says.
bool BoxResponds();

}  // namespace boxlink
