import { describe, expect, it } from 'vitest';
import { LAST_ADMINISTRATOR, roleChangeRefusal } from './users';

const admin = { user_id: 'ADMIN', role_id: 1 };
const staf = { user_id: 'STAF', role_id: 2 };
const second = { user_id: 'KEPALA', role_id: 1 };

describe('a role change refused before its question', () => {
  it.each([
    { name: 'the last administrator demoted', users: [admin, staf], target: admin, role: 2, refusal: LAST_ADMINISTRATOR },
    { name: 'the last administrator left without a role', users: [admin, staf], target: admin, role: null, refusal: LAST_ADMINISTRATOR },
    { name: 'one of two administrators demoted', users: [admin, second, staf], target: admin, role: 2, refusal: null },
    { name: 'another user promoted', users: [admin, staf], target: staf, role: 1, refusal: null },
    { name: 'another user demoted', users: [admin, staf], target: staf, role: null, refusal: null },
  ])('$name', ({ users, target, role, refusal }) => {
    expect(roleChangeRefusal(users, target, role)).toBe(refusal);
  });
});
