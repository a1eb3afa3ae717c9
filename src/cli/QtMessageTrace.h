#pragma once

namespace varnel::cli {

// Qt's own messages (warnings of its plugins and classes, debug lines) go to the developer
// trace instead of stderr, where they would mix with what the program prints, its JSON Lines
// included. A fatal one still reaches stderr before Qt ends the program.
void SendQtMessagesToTrace();

} // namespace varnel::cli
