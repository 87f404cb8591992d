// The translation unit that carries a tree's precompiled headers (controls_make_test_headers in
// cmake/Common.cmake, controls_windows_headers in cmake/Windows.cmake); it has no code of its own.
