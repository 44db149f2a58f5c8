// Gives the precompiled-header targets a translation unit of their own.
