// The translation unit that carries a tree's precompiled test headers (cmake/Common.cmake:
// controls_make_test_headers); it has no code of its own.
