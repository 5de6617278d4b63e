// Where the filter finds the effect module: the path in INNERGLOW_MODULE when
// set, otherwise the module file beside the filter's own file, in the build
// tree's layout or the installed one.
#ifndef INNERGLOW_FREI0R_MODULE_LOCATION_H
#define INNERGLOW_FREI0R_MODULE_LOCATION_H

#include <string>
#include <vector>

// The paths to try, in order: the variable's value alone when it is set, or
// the module beside the filter (../innerglow.so from the build tree's
// frei0r-1/, ../innerglow/innerglow.so from an installed lib/frei0r-1/), for
// ChooseExistingPath.
std::vector<std::string> ModuleCandidates();

// The filter's own file, as the loader names it ("" when unknown).
std::string FilterFilePath();

// What to do about a filter that has no instance, for the message. Under
// GStreamer, whose plug-in registry remembers a filter whose instance failed
// at its scan as missing, how to make it scan the filter again.
std::string MissingModuleAdvice();
std::string RegistryAdvice();

#endif
