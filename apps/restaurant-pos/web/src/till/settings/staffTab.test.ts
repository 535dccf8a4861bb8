import { describe, expect, it } from 'vitest';
import { staffSite } from './StaffTab';

describe('the staff page address', () => {
  it.each([
    ['https://gateway.tavelo.cloud/restaurants/staff', { site: 'gateway.tavelo.cloud', shown: 'gateway.tavelo.cloud/restaurants/staff' }],
    ['http://127.0.0.1:8443/restaurants/staff', { site: '127.0.0.1:8443', shown: '127.0.0.1:8443/restaurants/staff' }],
    ['', null],
    [null, null],
    ['not an address', null],
    ['javascript:alert(1)', null],
  ])('%j shows %j', (address, shown) => {
    expect(staffSite(address)).toEqual(shown);
  });
});
