#pragma once

#include <functional>
#include <memory>
#include <string>

namespace varnel {

class AppContext;
class ProgramAllDialog;

// `varnel --station RECIPE`: the station's window alone, for an operator at the bench. It runs
// the recipe's job on each board that arrives, with large counts, and offers nothing to set:
// no image choice, no verify switch, no menus. Nothing (with a reason) when the recipe cannot
// be used; the window is shown and its station started otherwise.
std::unique_ptr<ProgramAllDialog> OpenOperatorStation(AppContext& app, const std::string& recipePath,
                                                      std::string& error);

} // namespace varnel
