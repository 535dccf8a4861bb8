// Anchor of the shared test-support library.
namespace tavelo_testing {}
