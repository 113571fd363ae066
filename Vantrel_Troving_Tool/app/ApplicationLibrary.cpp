// Anchor of the application library: every subsystem folder is compiled into
// it, and this file keeps the library well-formed while folders are empty.
namespace vtt {
const char *applicationLibraryName() { return "vtt_app"; }
}
