// The user's guide (docs/user-guide.md with its pictures, shipped with the program): the
// program asks for it with ShowUserGuide(); a front end with windows shows it in a help window,
// the headless front end only counts the requests.
#pragma once

#include <string>

// The guide's path: installed with the program's data (../share/strandline-rudu/guide from its
// folder, the screenshots beside it), else in the source tree's docs; "" when neither holds it.
std::string UserGuidePath(void);
// Hands the guide to the front end. Returns 0, or -1 when the guide is not found.
int ShowUserGuide(void);
// How many times the guide was shown.
int UserGuideRequests(void);
