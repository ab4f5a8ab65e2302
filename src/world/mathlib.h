// Three-float vectors passed by value, for picking by ray and plane.
#pragma once

struct CVector3 {
    float x, y, z;
};

// a - b
CVector3 Vector(CVector3 a, CVector3 b);
CVector3 AddVector(CVector3 a, CVector3 b);
// No guard for s == 0.
CVector3 DivideVectorByScaler(CVector3 v, float s);
CVector3 Cross(CVector3 a, CVector3 b);
// No guard for a zero vector.
CVector3 Normalize(CVector3 v);
float dot(CVector3 a, CVector3 b);
// The t at which origin + t * direction meets the plane; -1 when the ray runs parallel to it.
float intersectRayPlane(CVector3 origin, CVector3 direction, CVector3 plane_point, CVector3 plane_normal);
