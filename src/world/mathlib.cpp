// Vector arithmetic and the ray-plane intersection used for picking.
#include "mathlib.h"

#include <cmath>

CVector3 Vector(CVector3 a, CVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

CVector3 AddVector(CVector3 a, CVector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

CVector3 DivideVectorByScaler(CVector3 v, float s) { return {v.x / s, v.y / s, v.z / s}; }

CVector3 Cross(CVector3 a, CVector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CVector3 Normalize(CVector3 v) { return DivideVectorByScaler(v, sqrtf(dot(v, v))); }

float dot(CVector3 a, CVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float intersectRayPlane(CVector3 origin, CVector3 direction, CVector3 plane_point, CVector3 plane_normal) {
    float along = dot(direction, plane_normal);
    // Only an exact zero counts as parallel; a nearly parallel ray gives a very large t.
    if (along == 0.0f) return -1.0f;
    // t counts lengths of direction: from z = 10 along (0, 0, -2) to the plane z = 0 it is 5. A
    // plane behind the origin gives a negative t too.
    return (dot(plane_normal, plane_point) - dot(plane_normal, origin)) / along;
}
