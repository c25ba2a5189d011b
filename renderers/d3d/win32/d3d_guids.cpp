// The interface identifiers of DirectDraw and Direct3D that the port asks for, defined
// here once (the definitions are mergeable, so another module doing the same is fine).
#include <initguid.h>

#include <ddraw.h>
#include <d3d.h>
